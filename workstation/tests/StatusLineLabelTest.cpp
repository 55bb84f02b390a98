// The status line's lines at a given width: whole parts only, as many on a line
// as fit, a part too wide for the label elided at its end; and the label shows
// no more lines than its height holds.
#include "workstation/forms/StatusLineLabel.h"

#include <QtGui/QFontMetrics>

#include <gtest/gtest.h>

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

TEST(StatusLineLabel, BreaksOnlyBetweenPartsAndElidesAPartWiderThanALine)
{
    const QFontMetrics metrics(QFont(Q("宋体"), 9));
    const QString user = Q("注册用户：radiologist0715"), device = Q("设备:MR"), date = Q("日期:2026年12月16日");
    const QString status = user + "  " + device + "  " + date;
    const int whole = metrics.horizontalAdvance(status);
    const int deviceAndDate = metrics.horizontalAdvance(device + "  " + date);
    const int userAndDevice = metrics.horizontalAdvance(user + "  " + device);
    struct Case {
        int width;
        QStringList lines;
    } cases[] = {
        {whole, {status}},
        {whole - 1, {user + "  " + device, date}},
        {std::max(metrics.horizontalAdvance(user), deviceAndDate), {user, device + "  " + date}},
        {userAndDevice - 1, {user, device + "  " + date}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StatusLineLabel::Lines(status, metrics, c.width), c.lines) << c.width;

    // A line narrower than the user part: the name is elided, the other parts stay whole.
    const int narrow = metrics.horizontalAdvance(user) - 20;
    ASSERT_GE(narrow, metrics.horizontalAdvance(date));
    const QStringList lines = StatusLineLabel::Lines(status, metrics, narrow);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(Q("注册用户：radio"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QChar(0x2026))) << lines[0].toStdString();
    EXPECT_LE(metrics.horizontalAdvance(lines[0]), narrow);
    EXPECT_EQ(lines.mid(1), QStringList({device, date}));
}

TEST(StatusLineLabel, ShowsTheLinesItsHeightHoldsAndKeepsItsWholeText)
{
    StatusLineLabel label(Q("注册用户：demo  设备:CT  日期:2026年12月16日"));
    label.setContentsMargins(0, 0, 0, 0);
    const QFontMetrics metrics(label.font());
    label.resize(metrics.horizontalAdvance(Q("注册用户：demo  设备:CT")) + 1, 2 * metrics.lineSpacing());
    EXPECT_EQ(label.ShownLines(), QStringList({Q("注册用户：demo  设备:CT"), Q("日期:2026年12月16日")}));
    label.resize(label.width(), metrics.lineSpacing());
    EXPECT_EQ(label.ShownLines(), QStringList({Q("注册用户：demo  设备:CT")}));
    EXPECT_EQ(label.text(), Q("注册用户：demo  设备:CT  日期:2026年12月16日"));
}

}  // namespace
