#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace corvale::qt {

// The About box: product and build, version, copyright line and comment, which the About
// command writes before each showing. Created hidden at start-up and kept for the whole run.
// Its design is the core's (ui::kAboutBox), scaled to the screen's logical resolution.
class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // The box's parts, owned by the box.
  QFrame* Panel1 = nullptr;
  QPushButton* OKButton = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* Comments = nullptr;

  // Design units (ui::kAboutBox.design_dpi pixels per inch) in this screen's pixels.
  int Scaled(int design) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FitLabels();
};

// The About box of the running program; set by whoever creates it.
extern TAboutBox* AboutBox;

}  // namespace corvale::qt
