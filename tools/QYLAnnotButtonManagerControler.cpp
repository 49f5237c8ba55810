#include "tools/QYLAnnotButtonManagerControler.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "tools/QYLRightToolBarView.h"
#include <QListWidget>
#include <QVBoxLayout>
#include <utility>

namespace {
const char *const kRecentButtonKey = "RecentButtonKey";
// Rows that are no tool: the stamp chooser and the image source.
constexpr int kStampsRow = 1000;
constexpr int kImagesRow = 1001;
}

QYLAnnotButtonManagerControler::QYLAnnotButtonManagerControler(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLAnnotButtonManagerControler"));
    setWindowTitle(QYLLocalized("Tools"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ToolPickerList"));
    for (int tag : QYLRightToolBarView::toolTags()) {
        auto *item = new QListWidgetItem(QYLLocalized(titleAnnotByTag(tag)), m_list);
        item->setData(Qt::UserRole, tag);
    }
    for (auto [row, title] : { std::pair { kStampsRow, "Stamps..." }, std::pair { kImagesRow, "Images..." } }) {
        auto *item = new QListWidgetItem(QYLLocalized(title), m_list);
        item->setData(Qt::UserRole, row);
    }
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pickTool(item->data(Qt::UserRole).toInt()); });
    resize(240, 420);
}

QString QYLAnnotButtonManagerControler::titleAnnotByTag(int tag)
{
    switch (tag) {
    case -4: return QStringLiteral("Highlight");
    case -3: return QStringLiteral("Underline");
    case -2: return QStringLiteral("Strikeout");
    case -1: return QStringLiteral("Squiggly");
    case 0: return QStringLiteral("Line");
    case 1: return QStringLiteral("Rectangle");
    case 2: return QStringLiteral("Oval");
    case 3: return QStringLiteral("Pen");
    case 4: return QStringLiteral("Freetext");
    case 5: return QStringLiteral("Sticky Notes");
    case 6: return QStringLiteral("Record");
    case 7: return QStringLiteral("Polygon");
    case 8: return QStringLiteral("Polyline");
    case 9: return QStringLiteral("Link");
    case 12: return QStringLiteral("Signature");
    case 13: return QStringLiteral("Eraser");
    case 14: return QStringLiteral("Lasso");
    case 15: return QStringLiteral("Call-out");
    case 16: return QStringLiteral("Stamp");
    case 17: return QStringLiteral("Image");
    case 19: return QStringLiteral("Custom Signature");
    case 20: return QStringLiteral("Highlighter");
    default: return QString();
    }
}

int QYLAnnotButtonManagerControler::annotTypeFromSubtype(const QString &subtype)
{
    static const std::pair<const char *, int> table[] = {
        { "Text", 5 },       { "Link", 9 },        { "FreeText", 4 }, { "Line", 0 },      { "Square", 1 },   { "Circle", 2 },
        { "Polygon", 7 },    { "PolyLine", 8 },    { "Highlight", -4 }, { "Underline", -3 }, { "Squiggly", -1 }, { "StrikeOut", -2 },
        { "Stamp", 16 },     { "Ink", 3 },         { "Sound", 6 },    { "EraseInk", 13 },  { "LassoInk", 14 },
    };
    for (const auto &[name, tag] : table)
        if (subtype == QLatin1String(name)) return tag;
    return 0;
}

QList<int> QYLAnnotButtonManagerControler::recentTools()
{
    QList<int> tags;
    for (const QVariant &v : UserDefaults::standard().arrayForKey(QString::fromLatin1(kRecentButtonKey))) {
        bool ok = false;
        const int tag = v.toInt(&ok);
        if (ok && !titleAnnotByTag(tag).isEmpty() && !tags.contains(tag)) tags << tag;
        if (tags.size() == 4) break;
    }
    return tags;
}

void QYLAnnotButtonManagerControler::addRecentTool(int tag)
{
    QList<int> tags = recentTools();
    tags.removeAll(tag);
    tags.prepend(tag);
    while (tags.size() > 4) tags.removeLast();
    QVariantList stored;
    for (int t : tags) stored << t;
    UserDefaults::standard().setObject(QString::fromLatin1(kRecentButtonKey), stored);
}

void QYLAnnotButtonManagerControler::pickTool(int tag)
{
    const QRect position = m_popupPosition;
    QYLRightToolBarViewDelegate *delegate = m_delegate;
    QYLRightToolBarViewDelegate *stampDelegate = m_stampDelegate ? m_stampDelegate : m_delegate;
    std::function<void()> dismiss = m_dismiss;
    if (dismiss) dismiss();
    if (tag == kStampsRow) {
        if (stampDelegate) stampDelegate->toolBarDidShowStampOption(nullptr, position);
    } else if (tag == kImagesRow) {
        if (stampDelegate) stampDelegate->createCustomStampAnnotationWithImageByTakePhoto(false, position, true);
    } else if (!titleAnnotByTag(tag).isEmpty()) {
        addRecentTool(tag);
        if (delegate) delegate->toolBarDidCallActionAtIndex(tag);
    }
}
