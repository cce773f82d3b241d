/*
 * Builds a settings window whose six controls stand in a two-column grid, label left and control
 * right. The constructor does all the work: it fills the choice lists, selects the starting
 * entries and lays out the rows. The panel applies nothing itself; others read and connect its
 * public control pointers.
 */
#include "comments/TextOptions.h"

#include "widgets/CommonWidget.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace comments {

TextOptions::TextOptions(int opacity, int widthIndex, int heightIndex, int paneMode,
                         const QString &filterText, int fontIndex, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("弹幕窗设置"));
    resize(300, 300);
    auto *grid = new QGridLayout(this);

    fontSizeCombox = new QComboBox(this);
    // The index is the size minus 5: the default index 10 selects "15", and 0 to 20 are the valid
    // indexes.
    for (int size = 5; size <= 25; ++size)
        fontSizeCombox->addItem(QString::number(size));
    fontSizeCombox->setCurrentIndex(fontIndex);

    opacitySlider = new widgets::Slider(this);
    opacitySlider->setValue(opacity);

    QStringList percents;
    // Index i stands for (i + 1) * 10 percent, so the defaults 1 and 7 select 20% and 80%.
    for (int percent = 10; percent <= 100; percent += 10)
        percents << QString::number(percent) + QLatin1Char('%');
    horizontalCombobox = new QComboBox(this);
    horizontalCombobox->addItems(percents);
    horizontalCombobox->setCurrentIndex(widthIndex);
    verticalCombobox = new QComboBox(this);
    verticalCombobox->addItems(percents);
    verticalCombobox->setCurrentIndex(heightIndex);

    translateCombobox = new QComboBox(this);
    translateCombobox->addItems(
        {QStringLiteral("弹幕和同传"), QStringLiteral("只显示弹幕"), QStringLiteral("只显示同传")});
    translateCombobox->setCurrentIndex(paneMode);

    translateFilter = new QLineEdit(filterText, this);
    translateFilter->setFixedWidth(100);

    // The order here is the order on screen. The panel owns the controls as their parent, so this
    // list may go out of scope.
    const QVector<QPair<QString, QWidget *>> rows{
        {QStringLiteral("字体大小"), fontSizeCombox},
        {QStringLiteral("窗体透明度"), opacitySlider},
        {QStringLiteral("窗体横向占比"), horizontalCombobox},
        {QStringLiteral("窗体纵向占比"), verticalCombobox},
        {QStringLiteral("弹幕窗类型"), translateCombobox},
        {QStringLiteral("同传过滤字符 (空格隔开)"), translateFilter},
    };
    for (int row = 0; row < rows.size(); ++row) {
        grid->addWidget(new QLabel(rows[row].first, this), row, 0);
        grid->addWidget(rows[row].second, row, 1);
    }
}

} // namespace comments
