#pragma once

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/prompts.h"
#include "run/front_end.h"
#include "run/side_by_side.h"

namespace vastrel {

// A window's side of missions side by side. The workers' boxes, and what their describers said,
// come out on the window's thread in mission order, as one mission after another shows them: a
// mission's go out once every mission before it is done (held until then), and a question waits
// for its turn and its answer. The list shows the mission whose turn it is. A close stops every
// mission at work; after a mission that ends the program nothing of a later one is shown.
class BoxesInOrder : public SideBySideFrontEnd {
 public:
  // `window` and `prompts` are used on the walk's thread only.
  BoxesInOrder(RunFrontEnd& window, Prompts& prompts, int32_t missions);
  ~BoxesInOrder() override;

  std::unique_ptr<WorkerSeat> Seat(const Unzipper& shared) override;
  bool Tend() override;
  void Stop() override;

 private:
  class MissionSeat;
  struct Item {
    enum class Kind { kBox, kText, kMessages } kind = Kind::kBox;
    std::string text, title;
    int style = 0;
    const Unzipper* shared = nullptr;  // kText: whose password flag may make the prompt moot
    bool answered = false;
    int answer = 0;
    std::string typed;
  };
  struct Mission {
    std::deque<std::shared_ptr<Item>> items;
    bool started = false, done = false;
  };

  // From a worker: shows `item` in the mission's turn; waits for the answer of a question.
  void Post(int32_t position, const std::shared_ptr<Item>& item);
  void Started(int32_t position);
  void Finished(int32_t position, bool ends_program);
  bool Shown(const Item& item, int32_t position) const;
  void Show(Item& item);
  std::shared_ptr<Item> Next(int32_t* highlight);

  RunFrontEnd& window_;
  Prompts& prompts_;
  std::atomic<CellgroupsOption> option_;
  std::atomic<bool> running_{true};
  std::mutex mutex_;
  std::condition_variable answered_;
  std::vector<Mission> missions_;  // [0] unused
  size_t cursor_ = 1;              // the first mission not done and shown
  int32_t last_ = INT32_MAX;       // the mission that ended the program
  int32_t highlighted_ = 0;
};

}  // namespace vastrel
