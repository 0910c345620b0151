#ifndef VASTREL_UNZIP_LIBRARY_KELT_UNZIP32_H_
#define VASTREL_UNZIP_LIBRARY_KELT_UNZIP32_H_

/* Kelt_Unzip32.dll: extracts the members of a zip archive that match a set of name patterns, flat
   into one folder, asking its caller through callbacks about passwords and existing files. Texts
   are zero-terminated bytes; member names are matched and passed in their UTF-8 form, or as
   stored when only those bytes match. */

#include <stdint.h>

#if defined(_WIN32) && defined(KELT_UNZIP32_BUILD)
#define KELT_UNZIP32_API __declspec(dllexport)
#elif defined(KELT_UNZIP32_BUILD)
#define KELT_UNZIP32_API __attribute__((visibility("default")))
#else
#define KELT_UNZIP32_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The option record. Every flag is 0 or 1 unless said otherwise. Options this library does not
   offer must be 0: a call that sets one extracts nothing and returns 10. */
typedef struct DCL {
  int32_t ExtractOnlyNewer;   /* not offered */
  int32_t SpaceToUnderscore;  /* not offered */
  int32_t PromptToOverwrite;  /* existing files are always asked about (see noflag) */
  int32_t fQuiet;             /* 0 or 1: a print line per member; 2: no print lines */
  int32_t ncflag;             /* not offered */
  int32_t ntflag;             /* not offered */
  int32_t nvflag;             /* not offered */
  int32_t nfflag;             /* not offered */
  int32_t nzflag;             /* not offered */
  int32_t ndflag;             /* not offered: members are always written under their bare names */
  int32_t noflag;             /* 1: overwrite existing files without asking */
  int32_t naflag;             /* not offered */
  int32_t nZIflag;            /* not offered */
  int32_t C_flag;             /* 1: patterns match ASCII letters of either case */
  int32_t fPrivilege;         /* not offered */
  const char* lpszZipFN;      /* the archive */
  const char* lpszExtractDir; /* the folder to write into; null or "" for the working directory */
} DCL;

/* One line of output about a member (written or skipped), with its length. Returns 0. */
typedef int32_t (*KeltPrintFn)(const char* text, uint32_t length);
typedef void (*KeltSoundFn)(void);
/* `name` is the path of the file that already exists. Returns KELT_REPLACE_*. */
typedef int32_t (*KeltReplaceFn)(const char* name);
/* Fills `buffer` (of `size` bytes) with a zero-terminated password for member `name` and returns
   0, or returns 1 to give none, which skips the member. */
typedef int32_t (*KeltPasswordFn)(char* buffer, int32_t size, const char* prompt, const char* name);
/* Describes a member about to be extracted: its sizes (low 32 bits), the compression ratio in
   percent, the modification time, its CRC, its name, its libzip compression method, whether it
   is encrypted, and its index in the archive. */
typedef void (*KeltMessageFn)(uint32_t size, uint32_t compressed_size, uint32_t ratio,
                              uint32_t month, uint32_t day, uint32_t year, uint32_t hour,
                              uint32_t minute, uint32_t crc, const char* name, uint32_t method,
                              uint32_t encrypted, uint32_t index);
/* Called once per matching member before it is extracted, with its size, and again each time
   another 4 MiB of a member have been written, with the bytes of it written so far (both numbers
   the low 32 bits). A result other than 0 ends the call at once: nothing of the member at hand is
   written (an existing file of its name stays as it was), the rest are not extracted, and the
   call gives KELT_CANCELLED (80). */
typedef int32_t (*KeltServiceFn)(const char* name, uint32_t size);

/* The callback record. Null callbacks are allowed: no printing; an existing file is kept; no
   password is given. The last five fields are filled in by the call and describe the members
   that matched. */
typedef struct USERFUNCTIONS {
  KeltPrintFn print;
  KeltSoundFn sound; /* never called */
  KeltReplaceFn replace;
  KeltPasswordFn password;
  KeltMessageFn SendApplicationMessage;
  KeltServiceFn ServCallBk;
  /* In the widths of the published record, so that a caller that declares it himself is never
     written past its end: unsigned long (32 bits on Windows, 64 on 64-bit Linux), totals that do
     not fit saturate. */
  unsigned long TotalSizeComp;
  unsigned long TotalSize;
  unsigned long CompFactor; /* percent saved by compression */
  unsigned long NumMembers;
  uint16_t cchComment; /* length of the archive's comment */
} USERFUNCTIONS;

enum {
  KELT_REPLACE_NO = 100,  /* keep the existing file, skip this member */
  KELT_REPLACE_YES = 102, /* overwrite it */
  KELT_REPLACE_NONE = 104 /* keep it, and every further existing file of this call */
};

/* The result codes, Info-ZIP's numbers for the same cases. */
enum {
  KELT_OK = 0,           /* every matching member written, or kept by a replace answer */
  KELT_WARN = 1,         /* some written, some skipped for a password or an unsupported method */
  KELT_DAMAGED = 2,      /* a member failed its CRC or authentication code, held bad data or more
                            data than its declared size, bears a name this system cannot give a
                            plain file, or could not be written; the other members go on */
  KELT_BAD_FORMAT = 3,   /* the directory was found but a member's entry or header is unusable */
  KELT_NO_MEMORY = 5,    /* out of memory; the call stops */
  KELT_MEMORY_LIMIT = 6, /* a member needs more memory to decompress than the limit (see
                            Kelt_SetMaxMemberMemory); nothing of it written, the others go on */
  KELT_NO_ARCHIVE = 9,   /* the archive is missing, or no archive directory is found in it */
  KELT_BAD_OPTIONS = 10, /* an option this library does not offer */
  KELT_NO_MATCH = 11,    /* no member matches */
  KELT_OVERLAP = 12,     /* matching members overlap (a zip bomb); nothing written */
  KELT_DISK_FULL = 50,   /* the disk is full; the call stops */
  KELT_EARLY_END = 51,   /* the archive ends early */
  KELT_CANCELLED = 80,   /* the service callback asked to stop */
  KELT_UNSUPPORTED = 81, /* nothing written: unsupported compression or encryption */
  KELT_BAD_PASSWORD = 82 /* nothing written because of bad or missing passwords */
};

/* The most memory one member may take to decompress, for every later call of this process (the
   default: KELT_DEFAULT_MAX_MEMBER_MEMORY). An LZMA dictionary is never sized above its member's
   declared size, so only a member that really needs more is refused. 0 is taken as the default. */
#define KELT_DEFAULT_MAX_MEMBER_MEMORY ((uint64_t)256 << 20)
KELT_UNZIP32_API void Kelt_SetMaxMemberMemory(uint64_t bytes);
typedef void (*KeltSetMaxMemberMemoryFn)(uint64_t);

/* Size of the buffer handed to the password callback. */
#define KELT_PASSWORD_BUFFER 257

/* Extracts every member whose whole stored name matches one of the include patterns (all members
   when include_count is 0) and none of the exclude patterns. In a pattern '*' stands for any run
   of bytes, '/' included; every other byte stands for itself. Each member is written under its
   bare name (after the last '/' or '\') into the folder; it never lands outside it, and a file is
   replaced only by a complete member whose CRC or authentication code was checked. The folder
   is read only when some member matches. Null pattern entries are ignored.
   Returns one of the KELT_* codes above. */
KELT_UNZIP32_API int32_t Wiz_SingleEntryUnzip(int32_t include_count,
                                              const char* const* include_names,
                                              int32_t exclude_count,
                                              const char* const* exclude_names, const DCL* options,
                                              USERFUNCTIONS* callbacks);

typedef int32_t (*KeltSingleEntryUnzipFn)(int32_t, const char* const*, int32_t, const char* const*,
                                          const DCL*, USERFUNCTIONS*);

#ifdef __cplusplus
}
#endif

#endif /* VASTREL_UNZIP_LIBRARY_KELT_UNZIP32_H_ */
