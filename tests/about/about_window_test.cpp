/*
 * Checks the About window against its fixed design and behaviour: widget geometry and fonts, the
 * built-in and file-loaded logo, the information text rebuilt on each showing, its bold values,
 * the modal About command and the mail link. Widgets are found by object name through Child, so
 * renaming one in the form breaks these lookups. Shown and the logo comparisons convert both sides
 * to RGB888, so only pixels are compared, whatever format the pixmap hands back.
 */
#include "app/about/about_window.h"

#include <gtest/gtest.h>

#include "tests/support/qt_print.h"

#include <QDesktopServices>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include "app/about/about_info.h"

namespace chipfeed::app {
namespace {

// Returns nullptr when no QLabel carries that object name, which is why the layout tests assert on
// the result before using it.
QLabel* Child(const TfrmAbout& form, const char* name) { return form.findChild<QLabel*>(QString::fromLatin1(name)); }

QImage Shown(const TfrmAbout& form) {
  return Child(form, "img")->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
}

QString WriteLogo(const QTemporaryDir& folder, int width, int height) {
  QImage picture(width, height, QImage::Format_RGB888);
  picture.fill(Qt::red);
  const QString path = folder.filePath(QStringLiteral("logo.bmp"));
  // EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions returning
  // void; the path is returned even after a failed save, so the caller's ApplyLogo then fails as
  // well.
  EXPECT_TRUE(picture.save(path, "BMP"));
  return path;
}

TEST(AboutWindowTest, LayoutMatchesTheWindowDesign) {
  TfrmAbout form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(form.size(), QSize(499, 311));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(Qt::white));

  const QLabel* title = Child(form, "Label1");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Chipfeed"));
  EXPECT_EQ(title->pos(), QPoint(176, 16));
  EXPECT_EQ(title->font().pixelSize(), 19);
  EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(0, 0, 128));

  const QLabel* info = Child(form, "lblInfo");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->geometry(), QRect(8, 72, 489, 233));
  EXPECT_EQ(info->font().pixelSize(), 13);
  EXPECT_EQ(info->font().family(), QStringLiteral("Courier New"));
  EXPECT_EQ(info->font().styleHint(), QFont::TypeWriter);

  const auto* close = form.findChild<QPushButton*>(QStringLiteral("btClose"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->text(), QStringLiteral("C&lose"));
  EXPECT_EQ(close->toolTip(), QStringLiteral("Close this window"));
  EXPECT_EQ(close->geometry(), QRect(416, 272, 75, 25));
  // The close button must be the first stop in the focus chain, and the information label must
  // never take focus by Tab, so Tab reaches the button straight away.
  EXPECT_EQ(form.nextInFocusChain(), close);
  EXPECT_FALSE(info->focusPolicy() & Qt::TabFocus);
}

// The colons of the information text line up only in a fixed-pitch font. Which font
// "Courier New" turns into is the machine's business (fontconfig picks a stand-in where the
// font itself is missing), so a machine that offers no fixed-pitch one is told what to
// install instead of failing on the layout.
TEST(AboutWindowTest, InfoFontLinesUpTheColons) {
  TfrmAbout form;
  const QFont requested = Child(form, "lblInfo")->font();
  const QFontInfo resolved(requested);
  if (!resolved.fixedPitch()) {
    GTEST_SKIP()
        << "\"Courier New\" resolves to \"" << resolved.family().toStdString()
        << "\", which is not fixed-pitch, so the About text cannot line up here. Install Debian's "
           "fonts-liberation (its Liberation Mono stands in for Courier New), as scripts/install-deps.sh does.";
  }
  const QFontMetrics metrics(requested);
  // Every caption is 19 characters, the name padded with blanks to 17 and then ": ", so equal
  // advances show that each character has the same width, which is what lines the colons up.
  const int captionWidth = metrics.horizontalAdvance(QStringLiteral("Version          : "));
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("Windows OS       : ")), captionWidth);
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("Windows SP       : ")), captionWidth);
}

TEST(AboutWindowTest, BuiltInLogoAtTheTopRight) {
  TfrmAbout form;
  const QLabel* img = Child(form, "img");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->geometry(), QRect(384, 8, 96, 60));
  const QImage logo = TfrmAbout::BuiltInLogo();
  EXPECT_EQ(logo.size(), QSize(96, 60));
  EXPECT_EQ(Shown(form), logo.convertToFormat(QImage::Format_RGB888));
  // Drawn, not blank.
  EXPECT_NE(logo.pixelColor(60, 30), logo.pixelColor(0, 0));
}

TEST(AboutWindowTest, CustomLogoIsCentredAtItsOwnSize) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  TfrmAbout form;
  EXPECT_TRUE(form.ApplyLogo(WriteLogo(folder, 200, 40)));
  // Centred across the window width: (499 - 200) / 2 = 149.5 lands on 149, and the top stays at 8
  // as for the built-in logo; pixel (100, 20) is the middle of the red picture.
  EXPECT_EQ(Child(form, "img")->geometry(), QRect(149, 8, 200, 40));
  EXPECT_EQ(Shown(form).pixelColor(100, 20), QColor(Qt::red));

  // Wider than the window: the left edge goes negative.
  EXPECT_TRUE(form.ApplyLogo(WriteLogo(folder, 600, 30)));
  // (499 - 600) / 2 = -50.5 is expected as -50, the result of integer division truncating toward
  // zero; flooring would give -51.
  EXPECT_EQ(Child(form, "img")->geometry(), QRect(-50, 8, 600, 30));
}

TEST(AboutWindowTest, MissingLogoKeepsTheBuiltInPicture) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  TfrmAbout form;
  // A path to a file that does not exist and an empty path both load nothing, and both leave the
  // built-in logo's geometry and picture in place.
  EXPECT_FALSE(form.ApplyLogo(folder.filePath(QStringLiteral("logo.bmp"))));
  EXPECT_FALSE(form.ApplyLogo(QString()));
  EXPECT_EQ(Child(form, "img")->geometry(), QRect(384, 8, 96, 60));
  EXPECT_EQ(Shown(form), TfrmAbout::BuiltInLogo().convertToFormat(QImage::Format_RGB888));
}

TEST(AboutWindowTest, EveryShowingRebuildsTheTextOnce) {
  TfrmAbout form;
  // Built from the about_info helpers rather than written out, so the test follows whatever they
  // return on this machine.
  const QString expected = InfoText(VersionText(BuildVersion()), ProductName(), ServicePackText());
  for (int showing = 0; showing < 2; ++showing) {
    form.show();
    form.hide();
    EXPECT_EQ(form.InfoCaption(), expected);
    // Exactly one "Version" after the second showing proves that showing replaces the text rather
    // than appending to it.
    EXPECT_EQ(Child(form, "lblInfo")->text().count(QStringLiteral("Version")), 1);
  }
}

TEST(AboutWindowTest, InfoRendersBoldValuesWithAlignedColons) {
  TfrmAbout form;
  form.FormShow();
  QTextDocument rendered;
  rendered.setDefaultFont(Child(form, "lblInfo")->font());
  // With the label's font set first, the HTML renders as the label would, and toPlainText drops
  // the tags so the lines compare as text.
  rendered.setHtml(Child(form, "lblInfo")->text());

  const QStringList lines = rendered.toPlainText().split(QLatin1Char('\n'));
  ASSERT_GE(lines.size(), 4) << rendered.toPlainText().toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("Version          : ") + VersionText(BuildVersion()));
  EXPECT_EQ(lines[1], QString());
  EXPECT_EQ(lines[2], QStringLiteral("Windows OS       : ") + ProductName());
  EXPECT_EQ(lines[3], QStringLiteral("Windows SP       : "));

  const QTextBlock block = rendered.firstBlock();
  bool boldVersion = false;
  bool plainCaption = false;
  // Qt splits a block into fragments wherever the character format changes, so a bold value and a
  // plain caption fall into separate fragments.
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    const bool bold = fragment.charFormat().fontWeight() >= QFont::Bold;
    if (fragment.text().startsWith(VersionText(BuildVersion()))) boldVersion = bold;
    if (fragment.text().startsWith(QStringLiteral("Version"))) plainCaption = !bold;
  }
  EXPECT_TRUE(boldVersion);
  EXPECT_TRUE(plainCaption);
}

TEST(AboutWindowTest, AboutCommandPlacesTheLogoAndShowsModallyUntilClosed) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString logo = WriteLogo(folder, 200, 40);
  TfrmAbout form;
  bool modal = false;
  QRect placed;
  QString text;
  // Runs inside the modal loop, once the window is up.
  QTimer::singleShot(0, &form, [&] {
    modal = form.isVisible() && form.isModal();
    placed = Child(form, "img")->geometry();
    text = form.InfoCaption();
    form.findChild<QPushButton*>(QStringLiteral("btClose"))->click();
  });
  form.ShowAbout(logo);
  EXPECT_TRUE(modal);
  EXPECT_EQ(placed, QRect(149, 8, 200, 40));
  EXPECT_TRUE(text.startsWith(QStringLiteral("Version          : <b>")));
  EXPECT_FALSE(form.isVisible());
}

// Stands in for the mail program.
class TMailCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  // Must stay a slot named open, since setUrlHandler below finds it by that name.
  void open(const QUrl& url) { opened.append(url); }
};

TEST(AboutWindowTest, LinkOpensAMailTo) {
  TMailCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
  TfrmAbout form;
  form.lblInfoLinkClick(QStringLiteral("support@example.com"));
  // Unset before the assertions: a failing ASSERT leaves the function and destroys the catcher
  // while it is still registered for mailto.
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("mailto:support@example.com")));
}

}  // namespace
}  // namespace chipfeed::app

#include "about_window_test.moc"
