/*
 * Collects a file name and a destination folder and reports the outcome to the delegate; nothing
 * here closes the form or writes a file. The extension is kept out of the name field and stays in
 * m_fileName, from which doDone() takes it again, so setFileName() has to run before Done for the
 * result to carry one. A tap on the destination row pushes the folder picker, whose answer comes
 * back through the delegate call and ends in setFolder(). Cancel and Done are created hidden and
 * move to the navigation bar when the form is first shown inside a navigation controller.
 */
#include "pages/QYLSavePageAsViewController.h"
#include "frame/NavigationController.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/AlertView.h"
#include "widgets/QYLTextField.h"
#include "widgets/QYLWidgetSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool phone() { return DeviceProfile::current().idiom == DeviceProfile::Idiom::Phone; }

// The dot must lie past index 0: "scan.pdf" gives "pdf", while "README" and ".profile" give an
// empty string. The last dot decides, so "a.tar.gz" gives "gz".
QString extensionOf(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// Splits at the same dot as extensionOf(), so that doDone() can join the two parts again. The two
// tests must change together.
QString withoutExtension(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// The destination row: its text truncated at the head, a drawn disclosure chevron, and a
// highlight while pressed.
class DestinationRow : public QWidget {
public:
    explicit DestinationRow(std::function<void()> tapped, QWidget *parent)
        : QWidget(parent), m_tapped(std::move(tapped))
    {
        setObjectName(QStringLiteral("SavePageAsDestination"));
        setMinimumHeight(44);
        setCursor(Qt::PointingHandCursor);
        setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue"), 16));
    }
    void setText(const QString &text)
    {
        m_text = text;
        // The tool tip holds the whole text, since the painted one may be cut.
        setToolTip(text);
        update();
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), m_pressed ? QColor(217, 217, 217) : QColor(Qt::white));
        const int chevronSpace = 30;
        // Leaves 15 points on the left and 30 on the right for the chevron: a row 320 wide has 275
        // for its text.
        const QRect textRect = rect().adjusted(15, 0, -chevronSpace, 0);
        p.setPen(Qt::black);
        p.setFont(font());
        // Cutting at the left keeps the end of the path in view, which names the folder itself.
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(m_text, Qt::ElideLeft, textRect.width()));
        QPainterPath chevron;
        // The tip lies 3 points right of this centre, so it ends 15 points from the edge, the same
        // margin as the text has on the left.
        const QPointF c(width() - 18, height() / 2.0);
        chevron.moveTo(c + QPointF(-4, -7));
        chevron.lineTo(c + QPointF(3, 0));
        chevron.lineTo(c + QPointF(-4, 7));
        p.setPen(QPen(QColor(199, 199, 204), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(chevron);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Other buttons do not arm the row; mouseReleaseEvent() does nothing unless m_pressed is
        // set.
        if (event->button() != Qt::LeftButton) return;
        m_pressed = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (!m_pressed) return;
        m_pressed = false;
        update();
        // A release outside the row drops the tap. The callback comes last, after the pressed
        // state is reset, because it may push another screen over this one.
        if (rect().contains(event->position().toPoint()) && m_tapped) m_tapped();
    }

private:
    std::function<void()> m_tapped;
    QString m_text;
    bool m_pressed = false;
};

}

QYLSavePageAsViewController::QYLSavePageAsViewController(QWidget *parent) : QYLBaseViewController(parent)
{
    setObjectName(QStringLiteral("QYLSavePageAsViewController"));
    setWindowTitle(QStringLiteral("Save selected as"));
    resize(kPopoverWidth, kPopoverHeight);
    // A plain child widget does not paint its palette's Window colour unless auto fill is on; the
    // name row and the separator need it too.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, phone() ? QColor(Qt::white) : QColor(239, 239, 244));
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(0);
    m_header = new QLabel(QStringLiteral("File Name and Destination"), this);
    m_header->setContentsMargins(15, 4, 15, 6);
    QPalette hp = m_header->palette();
    hp.setColor(QPalette::WindowText, QColor(109, 109, 114));
    m_header->setPalette(hp);
    layout->addWidget(m_header);

    auto *nameRow = new QWidget(this);
    nameRow->setAutoFillBackground(true);
    QPalette rp = nameRow->palette();
    rp.setColor(QPalette::Window, Qt::white);
    nameRow->setPalette(rp);
    nameRow->setMinimumHeight(44);
    auto *nameLayout = new QVBoxLayout(nameRow);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    m_field = new QYLTextField(nameRow);
    m_field->setObjectName(QStringLiteral("SavePageAsFileName"));
    m_field->setEdgeInsets(QMarginsF(10, 5, 10, 5));
    m_field->setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue"), 16));
    m_field->setClearButtonMode(QYLTextField::ClearWhileEditing);
    m_field->setPlaceholderText(QStringLiteral("File name"));
    m_field->setFrame(false);
    m_field->setEditable(true);
    QPalette fp = m_field->palette();
    // Lets the white of the name row show through the field.
    fp.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fp);
    nameLayout->addWidget(m_field);
    layout->addWidget(nameRow);

    auto *line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, QColor(200, 199, 204));
    line->setPalette(lp);
    layout->addWidget(line);

    m_destination = new DestinationRow([this] { chooseDestination(); }, this);
    layout->addWidget(m_destination);
    // Takes up the spare height, so the rows stay together at the top.
    layout->addStretch(1);

    m_cancel = new QPushButton(QYLLocalized("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("SavePageAsCancel"));
    m_cancel->setFlat(true);
    m_done = new QPushButton(QYLLocalized("Done"), this);
    m_done->setObjectName(QStringLiteral("SavePageAsDone"));
    m_done->setFlat(true);
    // The buttons are children of the form but in no layout, so without hide() they would appear
    // in its top left corner until installBarItems() places them.
    m_cancel->hide();
    m_done->hide();
    connect(m_cancel, &QPushButton::clicked, this, &QYLSavePageAsViewController::doCancel);
    connect(m_done, &QPushButton::clicked, this, &QYLSavePageAsViewController::doDone);
    connect(m_field, &QLineEdit::textChanged, this, &QYLSavePageAsViewController::textChanged);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_done->isEnabled()) doDone();
    });
}

void QYLSavePageAsViewController::setFileName(const QString &name)
{
    m_fileName = name;
    // Setting the text also runs textChanged() when it differs from the old one, which updates the
    // Done button.
    m_field->setText(withoutExtension(name));
}

void QYLSavePageAsViewController::setFolder(const QYLEntityFilePtr &folder)
{
    m_folder = folder;
    // The cast holds because the constructor puts a DestinationRow, and nothing else, in
    // m_destination; the header knows it only as a QWidget.
    static_cast<DestinationRow *>(m_destination)->setText(displayStringFromFolder(folder));
}

QString QYLSavePageAsViewController::destinationText() const
{
    return static_cast<DestinationRow *>(m_destination)->text();
}

// With the local store's root at "/docs", the folder "/docs/Work/2024" gives "Library/Work/2024"
// and the root itself gives "Library". A null folder or a type without a manager gives an empty
// string.
QString QYLSavePageAsViewController::displayStringFromFolder(const QYLEntityFilePtr &folder)
{
    if (!folder) return QString();
    auto manager = QYLFileManagerProvider::fileManagerWithType(folder->documentType());
    if (!manager) return QString();
    QString name;
    switch (manager->documentType()) {
    case QYLDocumentTypeLocal: name = QStringLiteral("Library"); break;
    case QYLDocumentTypeICloud: name = QStringLiteral("iCloud"); break;
    case QYLDocumentTypeDropbox: name = QStringLiteral("Dropbox"); break;
    case QYLDocumentTypeGoogleDrive: name = QStringLiteral("Google Drive"); break;
    // Other stores have no name here, so the path below the root stands alone.
    default: break;
    }
    // Both paths are normalized first, so that a trailing or doubled slash does not upset the
    // comparison of lengths and prefixes.
    const QString path = QDir::cleanPath(folder->path());
    const QString root = QDir::cleanPath(manager->rootPath());
    if (path.size() > root.size() && path.startsWith(root)) {
        QString rest = path.mid(root.size());
        while (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
        if (!rest.isEmpty()) name = name.isEmpty() ? rest : name + QLatin1Char('/') + rest;
    }
    return name;
}

QString QYLSavePageAsViewController::invalidNameMessage(const QString &name)
{
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return QYLLocalized("A file name can't contain \"/\".");
    if (name.startsWith(QLatin1Char('.'))) return QYLLocalized("A name can't begin with \".\"");
    // The limit counts UTF-8 bytes, not characters: 100 characters of three bytes each make 300
    // and are refused.
    if (name.toUtf8().size() > 255) return QYLLocalized("The name is too long.");
    return QString();
}

void QYLSavePageAsViewController::textChanged(const QString &text)
{
    // Trims as doDone() does, so a name of spaces alone counts as empty.
    m_done->setEnabled(!text.trimmed().isEmpty());
}

void QYLSavePageAsViewController::doCancel()
{
    // The delegate is a plain pointer that is not owned here; it must stay valid as long as it is
    // set.
    if (m_delegate) m_delegate->savePageAsViewControllerDidCancel(this);
}

void QYLSavePageAsViewController::doDone()
{
    // The extension comes from the stored name, not from the field: with "report.pdf" stored,
    // typing " draft.v2 " gives "draft.v2.pdf".
    const QString extension = extensionOf(m_fileName);
    const QString trimmed = m_field->text().trimmed();
    // doDone() is public and can be called whatever the button's state, hence this second test.
    if (trimmed.isEmpty()) return;
    m_field->setText(trimmed);
    const QString name = extension.isEmpty() ? trimmed : trimmed + QLatin1Char('.') + extension;
    // "." and ".." fall under the leading-dot rule.
    const QString refusal = invalidNameMessage(name);
    // A refusal leaves m_fileName as it was, so the next attempt finds the same extension.
    if (!refusal.isEmpty()) {
        auto *alert = new AlertView(QStringLiteral("Folivex 4"), refusal, nullptr, QYLLocalized("OK"), {}, window());
        m_alert = alert;
        alert->show();
        return;
    }
    // Stored before the call-back, which reads it through fileName(). The field keeps the bare
    // name, so a second Done does not double the extension.
    m_fileName = name;
    if (m_delegate) m_delegate->savePageAsViewControllerDidDone(this);
}

void QYLSavePageAsViewController::chooseDestination()
{
    NavigationController *navigation = NavigationController::of(this);
    // Outside a navigation controller there is nowhere to push the picker, and the tap has no
    // effect.
    if (!navigation) return;
    auto *picker = new QYLFolderTreeVC(1);
    picker->setWindowTitle(QStringLiteral("Choose Directory"));
    picker->setDelegate(this);
    navigation->pushViewController(picker, true);
}

void QYLSavePageAsViewController::QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *, int,
                                                                             const QYLEntityFilePtr &folder)
{
    // The picker is popped whether or not a folder came back; a null one keeps the earlier
    // destination.
    if (NavigationController *navigation = NavigationController::of(this)) navigation->popViewController(true);
    if (folder) setFolder(folder);
}

void QYLSavePageAsViewController::installBarItems()
{
    // Runs at each show but takes effect once; otherwise every return to the form would add
    // another connection. The flag is set only after a navigation controller is found, so an
    // earlier show without one can be made up for later.
    if (m_barInstalled) return;
    NavigationController *navigation = NavigationController::of(this);
    if (!navigation) return;
    m_barInstalled = true;
    NavigationController::setLeftBarItem(this, m_cancel);
    m_cancel->show();
    navigation->navigationBar()->setRightWidget(m_done);
    m_done->show();
    // The bar's right item belongs to this screen: hidden while the picker is on top.
    connect(navigation, &NavigationController::didShowViewController, this,
            [this](QWidget *top) { m_done->setVisible(top == this); });
}

void QYLSavePageAsViewController::showEvent(QShowEvent *event)
{
    QYLBaseViewController::showEvent(event);
    installBarItems();
    m_field->setFocus(Qt::OtherFocusReason);
}

void QYLSavePageAsViewController::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape counts as Cancel and is not passed on to the base class.
        doCancel();
        return;
    }
    QYLBaseViewController::keyPressEvent(event);
}
