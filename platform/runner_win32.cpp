#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/runner.h"
#include "platform/runner_checks.h"
#include "platform/text_win32.h"

namespace vastrel {
namespace {

constexpr DWORD kPollMilliseconds = 20;

// No console at all: a console host, hidden or not, would keep its own handle on the output for
// a while after the child ended (under Wine for some 50 ms), and a delete of the output would then
// strike the next child's file of that name.
constexpr DWORD kCreationFlags =
    DETACHED_PROCESS | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;

// The variable's name of "NAME=value"; Windows keeps "=C:"-like entries whose name starts with
// '=', so the first '=' after the first character ends the name.
std::wstring_view NameOf(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

bool SameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Ours without the variables that the request sets (names ignore case here), then the request's,
// sorted by name as Windows keeps them, as one block of zero-terminated entries.
std::wstring ChildEnvironment(const std::vector<std::string>& own) {
  std::vector<std::wstring> entries;
  for (const std::string& entry : own) entries.push_back(Widen(entry));
  wchar_t* ours = GetEnvironmentStringsW();
  for (const wchar_t* entry = ours; entry != nullptr && *entry != L'\0';
       entry += std::wcslen(entry) + 1) {
    const std::wstring_view name = NameOf(entry);
    if (std::none_of(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(own.size()),
                     [name](const std::wstring& set) { return SameName(NameOf(set), name); })) {
      entries.emplace_back(entry);
    }
  }
  FreeEnvironmentStringsW(ours);
  std::stable_sort(
      entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const std::wstring_view x = NameOf(a), y = NameOf(b);
        return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                    static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
      });
  std::wstring block;
  for (const std::wstring& entry : entries) block.append(entry).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// One argument as the C runtime's and CommandLineToArgvW's parser read it back: quoted when it is
// empty or holds a blank or a quote; inside the quotes, backslashes are doubled only where a
// quote (an escaped one or the closing one) follows them.
void AppendQuoted(std::wstring_view arg, std::wstring* line) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line->append(arg);
    return;
  }
  line->push_back(L'"');
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

// The program's own name is read up to the next quote, without escapes; a path holds no quote.
std::wstring CommandLine(const std::wstring& program, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + program + L"\"";
  for (const std::string& arg : args) {
    line.push_back(L' ');
    AppendQuoted(Widen(arg), &line);
  }
  return line;
}

// Relative paths count from our current directory, also when the child gets another one.
std::wstring FullPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(length);
  return full;
}

// The path to start a program by. CreateProcessW takes no path of MAX_PATH or more; a longer one
// is started by its short (8.3) form where the volume gives one, \\?\-prefixed (Wine finds the
// program by a short path only with the prefix).
std::optional<std::wstring> StartPath(const std::string& program) {
  const std::wstring full = FullPath(program);
  if (full.size() < MAX_PATH) return full;
  const bool unc = full.starts_with(L"\\\\") && !full.starts_with(L"\\\\?\\");
  const std::wstring prefixed = full.starts_with(L"\\\\?\\") ? full
                                : unc                        ? L"\\\\?\\UNC\\" + full.substr(2)
                                                             : L"\\\\?\\" + full;
  const DWORD size = GetShortPathNameW(prefixed.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring short_path(size, L'\0');
  const DWORD length = GetShortPathNameW(prefixed.c_str(), short_path.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  short_path.resize(length);
  if (short_path.size() >= MAX_PATH) return std::nullopt;
  return short_path;
}

// Under a busy Wine a new process now and then dies before it has run anything of its own: the
// start fails with ERROR_INTERNAL_ERROR, and the same start made again succeeds. A mission must not
// fail for it.
constexpr int kStartAttempts = 3;

// 0, or the last start's error.
DWORD CreateChild(const std::wstring& program, const std::wstring& line, wchar_t* environment,
                  const wchar_t* working_dir, STARTUPINFOW* startup, PROCESS_INFORMATION* info) {
  for (int attempt = 1;; ++attempt) {
    std::wstring writable = line;  // CreateProcessW may write into it
    if (CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, TRUE, kCreationFlags,
                       environment, working_dir, startup, info)) {
      return 0;
    }
    const DWORD failure = GetLastError();
    if (failure != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) return failure;
  }
}

// The NUL device, for the child's standard input and error: a child must never be left to read
// a console (Wine gives one that waits for keys to a child that has no input handle).
UniqueHandle OpenNul() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return UniqueHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                  nullptr));
}

// STARTUPINFOEX with a list that limits inheritance to the output files and the NUL device (no
// other handle of ours reaches the child), and the job the child is to start in.
class StartupInfo {
 public:
  StartupInfo(HANDLE out, HANDLE err, HANDLE nul) : handles_{out, err, nul} {
    info_.StartupInfo.cb = sizeof info_;
    info_.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info_.StartupInfo.hStdInput = nul;
    info_.StartupInfo.hStdOutput = out;
    info_.StartupInfo.hStdError = err;
    // One handle listed twice is refused: without a file of its own, standard error is NUL.
    handle_count_ = err == nul ? 2 : 3;
  }
  StartupInfo(const StartupInfo&) = delete;
  StartupInfo& operator=(const StartupInfo&) = delete;
  ~StartupInfo() {
    if (info_.lpAttributeList != nullptr) DeleteProcThreadAttributeList(info_.lpAttributeList);
  }

  // Born in the job, the child is never outside it, even when we are killed the moment it is
  // made. Where Windows knows no job list (before Windows 10) it is put in the job just after.
  bool Prepare(HANDLE job) {
    job_ = job;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 2, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 2, 0, &size)) return false;
    info_.lpAttributeList = list;
    if (job_ != nullptr) {
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_, sizeof job_,
                                nullptr, nullptr);
    }
    return UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_,
                                     handle_count_ * sizeof(HANDLE), nullptr, nullptr) != 0;
  }
  STARTUPINFOW* get() { return &info_.StartupInfo; }

 private:
  HANDLE handles_[3];
  size_t handle_count_ = 3;
  HANDLE job_ = nullptr;
  std::vector<unsigned char> storage_;
  STARTUPINFOEXW info_{};
};

// How a process ended: an exit code, or the exception that ended it. Windows has no other
// record of a crash than the exception's code (its NTSTATUS, severity "error") as exit code.
RunResult Ending(HANDLE process) {
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  if ((code & 0xF0000000u) == 0xC0000000u) {
    return {RunResult::Kind::kSignaled, static_cast<int>(code)};
  }
  return {RunResult::Kind::kExited, static_cast<int>(code)};
}

// The child and every process it starts. Windows ends them all when the job's last handle
// closes, so none outlives us even when we are killed.
class Job {
 public:
  Job() : job_(CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_.valid() && !SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation,
                                                 &limits, sizeof limits)) {
      job_.reset();
    }
  }

  HANDLE get() const { return job_.get(); }

  // Where there is no job or Windows refuses it (a job of ours that forbids another), the child
  // runs without one.
  void Take(HANDLE process) const {
    if (job_.valid()) AssignProcessToJobObject(job_.get(), process);
  }

  // Ends what is left and returns once it has gone, so that nothing holds the child's output
  // when the caller goes on. Bounded: an end that never comes must not hang us.
  void End() const {
    if (!job_.valid()) return;
    TerminateJobObject(job_.get(), 1);
    for (int tries = 0; tries < 500 && Active() > 0; ++tries) Sleep(2);
  }

 private:
  DWORD Active() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr)) {
      return 0;
    }
    return accounting.ActiveProcesses;
  }

  UniqueHandle job_;
};

// A started child, in its job; one that has not been seen to end is terminated and waited for,
// whatever way the caller leaves (an exception from its poll included). What it started goes
// with it either way, before the caller reads or removes the child's files.
class Child {
 public:
  // The child was created suspended: it runs only once it is in the job, so that whatever it
  // starts joins the job too.
  Child(PROCESS_INFORMATION info, Job job)
      : job_(std::move(job)), process_(info.hProcess), thread_(info.hThread) {
    job_.Take(process_.get());
    ResumeThread(thread_.get());
  }
  ~Child() {
    if (running_) Cancel();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  RunResult Cancel() {
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), INFINITE);
    running_ = false;
    job_.End();
    return {RunResult::Kind::kCancelled, 0};
  }

  // Waits without a time limit; paint messages of our windows are handled meanwhile, so that
  // a window does not turn white while the child runs. Other input stays queued.
  RunResult Wait() {
    HANDLE process = process_.get();
    // MWMO_INPUTAVAILABLE: paint requests that were queued before the wait count too.
    while (MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_PAINT, MWMO_INPUTAVAILABLE) ==
           WAIT_OBJECT_0 + 1) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) {
        DispatchMessageW(&message);
      }
    }
    return Ended();
  }

  RunResult WaitPolling(const std::function<bool()>& keep_going) {
    for (;;) {
      if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return Ended();
      if (!keep_going()) return Cancel();
      WaitForSingleObject(process_.get(), kPollMilliseconds);
    }
  }

 private:
  RunResult Ended() {
    running_ = false;
    job_.End();
    return Ending(process_.get());
  }
  Job job_;
  UniqueHandle process_, thread_;
  bool running_ = true;
};

// A child that never started must not leave an empty output behind that a reader would take for
// its output. Only a file on disk is removed: the output may be a device like NUL.
void RemoveOutput(HANDLE out, const std::string& path) {
  if (GetFileType(out) == FILE_TYPE_DISK) DeleteFileW(Widen(path).c_str());
}

UniqueHandle OpenOutput(const std::string& path, int* error) {
  if (IsFolder(path)) {
    *error = EISDIR;
    return UniqueHandle();
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueHandle out(CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) *error = ErrnoFromWin32(GetLastError());
  return out;
}

void ReadKept(const std::string& path, std::string* text) {
  text->clear();
  UniqueHandle file(CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.valid()) {
    text->assign(kStderrKept, '\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), text->data(), static_cast<DWORD>(text->size()), &got, nullptr)) {
      got = 0;
    }
    text->resize(got);
  }
  file = UniqueHandle();
  DeleteFileW(Widen(path).c_str());
}

// CreateProcess hands a batch file to CMD.exe on its own, which would parse the arguments as
// commands; such a program is refused like any other that is no program file.
bool IsBatchFile(const std::string& program) {
  const std::string name = AsciiLower(SplitPath(program).second);
  for (const char* extension : {".bat", ".cmd"}) {
    if (name.ends_with(extension)) return true;
  }
  // Windows drops trailing dots and blanks from a name: "x.bat." is x.bat.
  const size_t end = name.find_last_not_of(". ");
  return end != std::string::npos && end + 1 < name.size() && IsBatchFile(name.substr(0, end + 1));
}

int Unstartable(const std::string& program) {
  if (IsFolder(program)) return EACCES;
  if (IsBatchFile(program)) return ENOEXEC;
  return 0;
}

}  // namespace

// No command interpreter: the program is started by its path, its arguments quoted so that the
// child's parser gives back exactly the vector.
RunResult ShellAndWait(const RunRequest& request) {
  if (AnyNul(request)) return {RunResult::Kind::kNotStarted, EINVAL};
  int error = Unstartable(request.program);
  if (error != 0) return {RunResult::Kind::kNotStarted, error};
  const std::optional<std::wstring> program = StartPath(request.program);
  if (!program) return {RunResult::Kind::kNotStarted, ENAMETOOLONG};
  UniqueHandle out = OpenOutput(request.stdout_path, &error);
  if (!out.valid()) return {RunResult::Kind::kNotStarted, error};
  UniqueHandle err;
  const bool kept = request.stderr_text != nullptr && request.stderr_path.empty();
  const std::string& dir = request.working_dir;
  const bool separated = dir.empty() || dir.back() == '\\' || dir.back() == '/';
  const std::string err_path =
      kept ? dir + (separated ? "" : "\\") + "messages.txt" : request.stderr_path;
  if (!err_path.empty()) {
    err = OpenOutput(err_path, &error);
    if (!err.valid()) {
      RemoveOutput(out.get(), request.stdout_path);
      return {RunResult::Kind::kNotStarted, error};
    }
  }
  const UniqueHandle nul = OpenNul();
  StartupInfo startup(out.get(), err.valid() ? err.get() : nul.get(), nul.get());
  Job job;
  if (!nul.valid() || !startup.Prepare(job.get())) {
    RemoveOutput(out.get(), request.stdout_path);
    return {RunResult::Kind::kNotStarted, ErrnoFromWin32(GetLastError())};
  }
  const std::wstring line = CommandLine(*program, request.args);
  const std::wstring working_dir = Widen(request.working_dir);
  std::wstring environment;
  if (!request.environment.empty()) environment = ChildEnvironment(request.environment);
  PROCESS_INFORMATION info{};
  if (const DWORD failure =
          CreateChild(*program, line, environment.empty() ? nullptr : environment.data(),
                      working_dir.empty() ? nullptr : working_dir.c_str(), startup.get(), &info);
      failure != 0) {
    RemoveOutput(out.get(), request.stdout_path);
    // A missing working directory is reported as ERROR_DIRECTORY.
    return {RunResult::Kind::kNotStarted,
            failure == ERROR_DIRECTORY ? ENOENT : ErrnoFromWin32(failure)};
  }
  Child child(info, std::move(job));
  const RunResult result = request.poll ? child.WaitPolling(request.poll) : child.Wait();
  if (kept) {
    err = UniqueHandle();
    ReadKept(err_path, request.stderr_text);
  }
  return result;
}

bool StartableByPath(const std::string& program) { return StartPath(program).has_value(); }

bool UsableAsWorkingFolder(const std::string& folder) {
  // A scene's or a dump's name in it, with room to spare.
  constexpr size_t kRoomForNames = 64;
  return Widen(folder).size() + kRoomForNames < MAX_PATH;
}

// The job object of each run needs no helper process.
void PrepareRunner() {}

}  // namespace vastrel
