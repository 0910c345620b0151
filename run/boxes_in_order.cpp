/*
 * Lets missions run on several worker threads while their boxes come out one at a time, in mission
 * order, on the window's thread. A worker's seat turns each call into an Item and posts it to its
 * mission's queue; Tend takes the items whose turn has come, shows them and wakes the worker that
 * asked. The mutex guards the queues, the cursor and the end mark, and is not held while a box is
 * up. Stop, or an earlier mission that ends the program, releases waiting workers with a default
 * answer.
 */
#include "run/boxes_in_order.h"

#include <algorithm>
#include <utility>

#include "run/boxes.h"

namespace vastrel {
namespace {

// The answer of a question that is never shown: nothing replaced, the found file kept, no
// password.
int UnshownAnswer(int style) {
  // The low three bits are the button set and the icon lies above them, so the Yes/No question
  // with its question icon still matches kStyleYesNo.
  switch (style & 7) {
    case kStyleYesNoCancel:
      return kAnswerCancel;
    case kStyleYesNo:
      return kAnswerYes;
    default:
      return kAnswerOk;
  }
}

}  // namespace

// One worker's prompts and front end: everything it shows goes through the walk's thread.
class BoxesInOrder::MissionSeat : public WorkerSeat, public Prompts, public RunFrontEnd {
 public:
  MissionSeat(BoxesInOrder& boxes, const Unzipper& shared) : boxes_(boxes), shared_(shared) {}

  Prompts& prompts() override { return *this; }
  RunFrontEnd& front_end() override { return *this; }
  void Started(int32_t position) override {
    // Later posts go to this position, so it is set before the mission shows anything. Slot 0 is
    // never visited by the cursor, and a question left there would wait until the run stops.
    position_ = position;
    boxes_.Started(position);
  }
  void Finished(int32_t position, const MissionOutcome& outcome) override {
    boxes_.Finished(position, outcome.kind == MissionOutcome::Kind::kShutdown);
  }
  void Unsaved(int32_t position, const std::string& zip_name, const Status& status) override {
    // The box in the mission's place, whichever mission this seat is at now.
    MissionSeat at(boxes_, shared_);
    at.position_ = position;
    // The qualification is needed: inside this nested class a bare Show would find
    // BoxesInOrder::Show, which takes an Item.
    vastrel::Show(at, SaveErrorBox(zip_name, status));
  }

  int ShowMessage(const std::string& text, int style, const std::string& title) override {
    auto item = NewItem(Item::Kind::kBox, text);
    item->title = title;
    item->style = style;
    boxes_.Post(position_, item);
    return item->answer;
  }
  // A text prompt makes the worker wait whatever its style. If it is never shown, `typed` stays
  // empty, which stands for no password.
  std::string PromptText(const std::string& text) override {
    auto item = NewItem(Item::Kind::kText, text);
    item->shared = &shared_;
    boxes_.Post(position_, item);
    return std::move(item->typed);
  }

  // Reads the copy that Tend refreshes, since the window itself may be used on the walk's thread
  // only.
  CellgroupsOption SelectedOption() override { return boxes_.option_; }
  // Does nothing because the highlight follows the mission whose turn it is, which Next works out,
  // and not the one a worker has just begun.
  void ShowMissionInProgress(int32_t) override {}
  bool KeepRunning() override { return boxes_.running_; }
  void DescriberMessages(const std::string& text) override {
    boxes_.Post(position_, NewItem(Item::Kind::kMessages, text));
  }

 private:
  // Shared ownership, because either side may let go first: a plain box outlives the call that
  // posted it, and a released worker may leave its question in the queue.
  static std::shared_ptr<Item> NewItem(Item::Kind kind, const std::string& text) {
    auto item = std::make_shared<Item>();
    item->kind = kind;
    item->text = text;
    return item;
  }

  BoxesInOrder& boxes_;
  const Unzipper& shared_;
  int32_t position_ = 0;
};

// One slot more than there are missions lets a position index directly: 3 missions give slots 0 to
// 3. The option is read here so that seats have a value before the first Tend.
BoxesInOrder::BoxesInOrder(RunFrontEnd& window, Prompts& prompts, int32_t missions)
    : window_(window),
      prompts_(prompts),
      option_(window.SelectedOption()),
      missions_(static_cast<size_t>(std::max(missions, 0)) + 1) {}

BoxesInOrder::~BoxesInOrder() = default;

std::unique_ptr<WorkerSeat> BoxesInOrder::Seat(const Unzipper& shared) {
  return std::make_unique<MissionSeat>(*this, shared);
}

void BoxesInOrder::Post(int32_t position, const std::shared_ptr<Item>& item) {
  std::unique_lock lock(mutex_);
  // Set before any return, so that an item which is dropped, or a notice nobody waits for, already
  // has an answer.
  item->answer = UnshownAnswer(item->style);
  // The mission that ended the program may still post; only those after it are dropped.
  if (!running_ || position > last_) return;
  missions_.at(static_cast<size_t>(position)).items.push_back(item);
  const bool question = item->kind == Item::Kind::kText ||
                        (item->kind == Item::Kind::kBox && (item->style & 7) != kStyleOk);
  if (!question) return;
  // Waiting frees the mutex, so the window's thread can reach the item. Besides an answer, a stop
  // or an earlier mission's end of the program ends the wait.
  answered_.wait(lock, [&] { return item->answered || !running_ || position > last_; });
  if (!item->answered) item->answer = UnshownAnswer(item->style);
}

void BoxesInOrder::Started(int32_t position) {
  std::lock_guard lock(mutex_);
  missions_.at(static_cast<size_t>(position)).started = true;
}

// A mission posts its items before this call: once it is done and its queue is empty, Next moves
// past it and does not come back.
void BoxesInOrder::Finished(int32_t position, bool ends_program) {
  {
    std::lock_guard lock(mutex_);
    missions_.at(static_cast<size_t>(position)).done = true;
    // The earliest end counts: if mission 5 ends the program and then mission 3 does, this goes
    // from 5 to 3, and the other order leaves it at 3.
    if (ends_program) last_ = std::min(last_, position);
  }
  answered_.notify_all();
}

void BoxesInOrder::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex although it is atomic; otherwise a worker could test the flag, miss
    // the notification and then sleep on.
    running_ = false;
  }
  answered_.notify_all();
}

// Under the lock: the next item whose turn it is, and the mission whose turn it is (0: none at
// work).
std::shared_ptr<BoxesInOrder::Item> BoxesInOrder::Next(int32_t* highlight) {
  while (cursor_ < missions_.size() && static_cast<int32_t>(cursor_) <= last_) {
    Mission& mission = missions_[cursor_];
    // Queued items come before the test for done, so a finished mission still shows all it posted.
    // With mission 1 done and empty and a box waiting in mission 2, the cursor goes to 2 and that
    // box is returned.
    if (!mission.items.empty()) {
      *highlight = static_cast<int32_t>(cursor_);
      std::shared_ptr<Item> item = std::move(mission.items.front());
      mission.items.pop_front();
      return item;
    }
    // A mission still at work may post more, so later ones are held back even if they have items
    // ready.
    if (!mission.done) break;
    ++cursor_;
  }
  // The loop can leave the cursor one past the last slot, so the size is tested before the slot is
  // read.
  const bool at_work = cursor_ < missions_.size() && static_cast<int32_t>(cursor_) <= last_ &&
                       missions_[cursor_].started;
  *highlight = at_work ? static_cast<int32_t>(cursor_) : 0;
  return nullptr;
}

void BoxesInOrder::Show(Item& item) {
  switch (item.kind) {
    case Item::Kind::kBox:
      item.answer = prompts_.ShowMessage(item.text, item.style, item.title);
      break;
    case Item::Kind::kText:
      // An earlier mission's empty answer means no password is asked again in this run.
      item.typed = item.shared->SkipPasswords() ? std::string() : prompts_.PromptText(item.text);
      break;
    case Item::Kind::kMessages:
      window_.DescriberMessages(item.text);
      break;
  }
}

// Shows everything that is due and returns true without waiting for more; false means the window
// was closed.
bool BoxesInOrder::Tend() {
  if (!window_.KeepRunning()) return false;
  option_ = window_.SelectedOption();
  for (;;) {
    int32_t highlight = 0;
    std::shared_ptr<Item> item;
    {
      std::lock_guard lock(mutex_);
      item = Next(&highlight);
    }
    // A 0 leaves the last highlight standing. The list is moved before the item is shown, so it
    // already points at the mission the box belongs to.
    if (highlight > 0 && highlight != highlighted_) {
      highlighted_ = highlight;
      window_.ShowMissionInProgress(highlight);
    }
    if (!item) return true;
    Show(*item);
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex after Show has stored the answer, so a worker that sees the flag also
      // sees the answer.
      item->answered = true;
    }
    answered_.notify_all();
    // The window may have been closed while the box was up; without this test the next queued box
    // would still appear.
    if (!window_.KeepRunning()) return false;
  }
}

}  // namespace vastrel
