#pragma once

#include <QWidget>
#include <iterator>
#include <string>

#include "base/prompts.h"
#include "run/form1_layout.h"
#include "run/form1_steps.h"
#include "run/module1.h"
#include "run/run.h"
#include "unzip/extract.h"

class QListWidget;
class QPushButton;
class QRadioButton;
class QTimer;

namespace vastrel {

// The program's only window: the list of mission archives, the three options, START and EXIT.
class Form1 : public QWidget, public RunFrontEnd {
  Q_OBJECT

 public:
  // Runs Form_Load on `app_folder` (ending with '/'); boxes go through `prompts`.
  Form1(std::string app_folder, Prompts& prompts, QWidget* parent = nullptr);
  ~Form1() override;

  const Module1& state() const { return state_; }

  CellgroupsOption SelectedOption() override;
  void ShowMissionInProgress(int32_t position) override;
  bool KeepRunning() override;

  void Cmd_start_Click();
  void Cmd_exit_Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void WireControls();
  void Form_Load(std::string app_folder);
  void CentreOnScreen();
  void UpdateOptionTabStop();
  void ShowRow(int32_t position);
  QWidget* Control(Form1Control id) const { return controls_[id - kList_filenames]; }

  Prompts& prompts_;
  Unzipper unzipper_;
  Module1 state_;
  bool running_ = false;
  bool close_requested_ = false;
  bool centred_with_frame_ = false;
  ListPacer list_pacer_;
  QTimer* list_timer_ = nullptr;  // shows the mission that the pacer held

  QWidget* controls_[std::size(kForm1Controls)] = {};
  QListWidget* List_filenames = nullptr;
  QPushButton* Cmd_start = nullptr;
  QPushButton* Cmd_exit = nullptr;
  QRadioButton* Option_use = nullptr;
  QRadioButton* Option_ignore = nullptr;
  QRadioButton* Option_ask = nullptr;
};

}  // namespace vastrel
