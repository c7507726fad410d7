#pragma once
// The About window: title, logo, and the program's version with the operating system's name.

#include <QDialog>
#include <QImage>
#include <QString>

class QLabel;
class QPushButton;

namespace chipfeed::app {

inline constexpr int kAboutClientWidth = 499;
inline constexpr int kAboutClientHeight = 311;
inline constexpr int kLogoWidth = 96;
inline constexpr int kLogoHeight = 60;
inline constexpr int kLogoTop = 8;

class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  // The About command: puts the custom logo in place when logoPath names a file that exists
  // now, then shows the window modally.
  int ShowAbout(const QString& logoPath);

  // Loads the picture at logoPath into the logo at its own size, centred horizontally at the
  // top. Returns false and leaves the current picture when there is no such picture.
  bool ApplyLogo(const QString& logoPath);

  // Rebuilds the information text; runs at every showing.
  void FormShow();

  // The information text as built, before it is rendered.
  const QString& InfoCaption() const { return m_infoCaption; }

  // The picture the window shows when there is no custom logo.
  static QImage BuiltInLogo();

 public slots:
  void lblInfoLinkClick(const QString& link);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* m_label1 = nullptr;
  QLabel* m_img = nullptr;
  QLabel* m_lblInfo = nullptr;
  QPushButton* m_btClose = nullptr;
  QString m_infoCaption;
};

}  // namespace chipfeed::app
