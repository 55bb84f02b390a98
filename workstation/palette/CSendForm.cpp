/*
 * Builds the send dialog with two tab pages, each holding a host list and a send button, and
 * passes list clicks, sends and tab switches to the logic by page number. The logic calls back
 * through changed, which runs Refresh to mirror each page's rows and send state, and close, which
 * runs Unload. LoadAndShow stores the study UID and resets the tab and lists before the logic
 * loads. Unload tells the logic at most once per load and only hides the window; the destructor
 * does the same for a form that is still loaded.
 */
#include "workstation/palette/CSendForm.h"

#include "workstation/palette/FormPlacement.h"

#include "workstation/core/WorkstationState.h"

#include <QtCore/QEvent>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Makes a flat three-column host list; the first two columns get fixed starting widths.
QTreeWidget* MakeList(const char* name)
{
    auto* list = new QTreeWidget;
    list->setObjectName(QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("主题"), QStringLiteral("主机名称[IP地址]"), QStringLiteral("端口号")});
    list->setColumnWidth(0, 120);
    list->setColumnWidth(1, 150);
    return list;
}

}  // namespace

CSendForm::CSendForm(WorkstationState& state, IPanelLink& link, QWidget* owner)
    : QWidget(owner, Qt::Tool), m_logic(state, link)
{
    setObjectName(QStringLiteral("frmSend"));
    setWindowTitle(QStringLiteral("发送"));
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("SSTab1"));

    auto* page0 = new QWidget;
    auto* l0 = new QVBoxLayout(page0);
    auto* lbl = new QLabel(QStringLiteral("选择远程目地主机"));
    lbl->setObjectName(QStringLiteral("LblRemote"));
    l0->addWidget(lbl);
    m_lists[0] = MakeList("LsvRemote");
    l0->addWidget(m_lists[0]);
    auto* options = new QGroupBox;
    auto* ol = new QHBoxLayout(options);
    auto* lblOption = new QLabel(QStringLiteral("发送选择"));
    lblOption->setObjectName(QStringLiteral("LblOption"));
    auto* exam = new QRadioButton(QStringLiteral("检查"));
    exam->setObjectName(QStringLiteral("optSendItem_0"));
    exam->setChecked(true);
    auto* image = new QRadioButton(QStringLiteral("图象"));
    image->setObjectName(QStringLiteral("optSendItem_2"));
    image->setEnabled(false);
    ol->addWidget(lblOption);
    ol->addWidget(exam);
    ol->addWidget(image);
    l0->addWidget(options);
    m_send[0] = new QPushButton(QStringLiteral("发送(&S)"));
    m_send[0]->setObjectName(QStringLiteral("CmdSend1"));
    l0->addWidget(m_send[0], 0, Qt::AlignRight);

    auto* page1 = new QWidget;
    auto* l1 = new QVBoxLayout(page1);
    auto* lbl1 = new QLabel(QStringLiteral("选择远程目地主机"));
    lbl1->setObjectName(QStringLiteral("Label1"));
    l1->addWidget(lbl1);
    m_lists[1] = MakeList("LsvRemote1");
    l1->addWidget(m_lists[1]);
    m_send[1] = new QPushButton(QStringLiteral("发送(&S)"));
    m_send[1]->setObjectName(QStringLiteral("Command1"));
    l1->addWidget(m_send[1], 0, Qt::AlignRight);

    m_tabs->addTab(page0, QStringLiteral("PACS调度图象"));
    m_tabs->addTab(page1, QStringLiteral("发送到DICOM节点"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    resize(460, 340);

    // The page number captured here picks the row set and the send state in the logic.
    for (int page = 0; page < 2; ++page) {
        connect(m_lists[page], &QTreeWidget::itemClicked, this, [this, page](QTreeWidgetItem* item) {
            m_logic.ListClicked(page, m_lists[page]->indexOfTopLevelItem(item));
        });
        connect(m_send[page], &QPushButton::clicked, this, [this, page] { m_logic.SendClicked(page); });
    }
    // Only tab switches by the user reach the logic; LoadAndShow resets the tab under
    // m_refreshing.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int page) {
        if (!m_refreshing)
            m_logic.TabChanged(page);
    });
    m_logic.changed = [this] { Refresh(); };
    m_logic.close = [this] { Unload(); };
}

CSendForm::~CSendForm()
{
    // Cleared before Unload so the logic can't call back into a form being destroyed.
    m_logic.changed = nullptr;
    m_logic.close = nullptr;
    if (m_loaded)
        m_logic.Unload();
}

void CSendForm::LoadAndShow(const QString& studyUid)
{
    // The study UID must be set before Load, which runs with it.
    m_logic.send_studyuid = studyUid;
    m_refreshing = true;
    m_tabs->setCurrentIndex(0);
    m_refreshing = false;
    // Emptied so that Refresh fills every row afresh from the logic.
    for (QTreeWidget* list : m_lists)
        list->clear();
    // Set before Load so that a close during Load still unloads the logic.
    m_loaded = true;
    m_logic.Load();
    if (!isVisible())
        CentreOnOwner(*this);
    show();
    raise();
    activateWindow();
}

void CSendForm::Refresh()
{
    m_refreshing = true;
    for (int page = 0; page < 2; ++page) {
        QTreeWidget* list = m_lists[static_cast<std::size_t>(page)];
        const auto& rows = m_logic.Rows(page);
        // For example, with 5 items and 3 rows, items 4 and 3 are taken off the end and deleted,
        // then items 0-2 get the new texts.
        while (list->topLevelItemCount() > static_cast<int>(rows.size()))
            delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            QTreeWidgetItem* item = list->topLevelItem(static_cast<int>(r));
            // topLevelItem gives nullptr past the end, so each missing row gets a new item
            // appended to the list.
            if (!item)
                item = new QTreeWidgetItem(list);
            item->setText(0, rows[r].text);
            item->setText(1, rows[r].address);
            item->setText(2, rows[r].port);
        }
        m_send[static_cast<std::size_t>(page)]->setEnabled(m_logic.SendEnabled(page));
    }
    m_refreshing = false;
}

void CSendForm::Unload()
{
    // The flag lets Escape, deactivation or the close box after a close only hide the window
    // again.
    if (m_loaded) {
        m_loaded = false;
        m_logic.Unload();
    }
    hide();
}

void CSendForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Losing activation while shown closes the form, unless SetCloseOnDeactivate(false) was
    // called.
    if (event->type() == QEvent::ActivationChange && m_closeOnDeactivate && isVisible() && !isActiveWindow())
        Unload();
}

void CSendForm::keyPressEvent(QKeyEvent* event)
{
    // Without a window manager there is no close box: Escape closes, as in the other dialogs.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Unload();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CSendForm::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps Qt from closing the widget; Unload hides it and tells the logic.
    event->ignore();
    Unload();
}
