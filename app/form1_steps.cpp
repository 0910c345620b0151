/*
 * Loads a folder's missions into the run's state and limits how often the list's current row is
 * redrawn. For the redraws, Show either passes a position on or holds it, Wait gives the time left
 * until a held one is due, and Held hands it over once.
 */
#include "app/form1_steps.h"

#include <utility>

#include "platform/files.h"

namespace vastrel {

std::vector<std::string> LoadMissions(std::string app_folder, Module1& state, Prompts& prompts) {
  if (app_folder.empty() || app_folder.back() != kPathSeparator) app_folder += kPathSeparator;
  state.AppFolder = std::move(app_folder);
  ScanResult scan = ScanFolder(state.AppFolder);
  state.MissionNames = std::move(scan.mission_names);
  state.MissionCount = static_cast<int32_t>(state.MissionNames.size());
  // Still valid here, as only mission_names was moved out of the scan.
  if (scan.file_names.empty()) {
    prompts.ShowMessage(
        "No .ZIP files can be found!\r\rPlease confirm all the .ZIP files you wish to use are "
        "located in the same folder as this application.\r\r",
        kStyleOk + kIconExclamation, ".ZIP Files Missing");
  }
  return std::move(scan.file_names);
}

std::optional<int32_t> ListPacer::Show(int32_t position, Clock::time_point now) {
  // Position 0 is never held back. A newer position replaces the held one, so only the latest gets
  // drawn.
  if (position != 0 && shown_ && now - *shown_ < kFrame) {
    held_ = position;
    return std::nullopt;
  }
  held_.reset();
  shown_ = now;
  return position;
}

std::chrono::milliseconds ListPacer::Wait(Clock::time_point now) const {
  if (!shown_ || now - *shown_ >= kFrame) return std::chrono::milliseconds(0);
  // Rounded up so that a timer cannot fire early: 12.3 ms left gives 13.
  return std::chrono::ceil<std::chrono::milliseconds>(kFrame - (now - *shown_));
}

std::optional<int32_t> ListPacer::Held(Clock::time_point now) {
  const std::optional<int32_t> held = std::exchange(held_, std::nullopt);
  if (held) shown_ = now;
  return held;
}

}  // namespace vastrel
