#include "workstation/forms/CMainWindow.h"

#include "workstation/core/MainWindowLogic.h"
#include "workstation/forms/CLoginForm.h"
#include "workstation/forms/CSplashForm.h"
#include "workstation/forms/StatusLineLabel.h"

#include "platform/loop/IMessageBox.h"
#include "platform/loop/WindowPlacement.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QShowEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeWidget>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

int Pixels(double twips)
{
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

const char* const kTabCaptions[] = {"报告管理", "编写报告", "报告排版", "观察图象", "分析测量", "图象采集"};

// Captions of the buttons, frames, labels and options of the panels.
const std::map<std::string, const char*> kCaptions = {
    {"Frame2", "报告浏览"},   {"Command4", "用户登记"}, {"Command5", "查询报告"},    {"Command6", "指定工作日"},
    {"Command7", "确认报告"}, {"Command9", "写报告"},   {"Frame1", "模板数据库"},  {"Command3", "加入当前报告项"},
    {"Command1", "保存报告"}, {"Command2", "放弃保存"}, {"Command10", "编辑模板"}, {"Option1_0", "不使用"},
    {"Option1_1", "拼音加联想"}, {"Option1_2", "五笔加联想"}, {"Frame4", "报告预览"}, {"Label3", "报告格式库"},
    {"Frame5", "报告属性页"}, {"Frame6", ""}, {"Frame7", "部件库"}, {"LeftMove", "<"}, {"RightMove", ">"},
    {"Check1", "编辑报告格式"}, {"Command15", "新建"}, {"Command14", "保存"}, {"Command8", "打印输出"},
    {"Command21", "添加一页"}, {"Command20", "删除一页"}, {"Command12", "保存"}, {"Command13", "删除"},
};

// Pages of the record item strips: the control each page holds and its caption.
const std::map<std::string, const char*> kPageCaptions = {
    {"ListView1", "检查信息"}, {"Text7", "报告内容"}, {"SSTab6", "附加内容"}, {"ListView6", "项目"},
    {"Text1", "报告内容"},     {"ListView4", "检查信息"}, {"ListView5", "附加信息"}, {"SSTab3", "分节"},
};

// The order of those pages on their strip.
int PageRank(const std::string& name)
{
    const char* const order[] = {"ListView1", "Text7", "SSTab6", "ListView6", "Text1", "ListView4", "ListView5", "SSTab3"};
    for (int i = 0; i < int(std::size(order)); ++i)
        if (name == order[i])
            return i;
    return int(std::size(order));
}

// Hosted controls of later panels: named frames until their adapters come.
bool IsHostedShell(const std::string& name)
{
    for (const char* shell : {"Tessarin1", "ReportFormat1", "ReportContent1", "PageLable1", "PageLable2",
                              "DisplayIcon", "StudyPage", "Grapnel1"})
        if (name == shell)
            return true;
    return false;
}

}  // namespace

CMainWindow::CMainWindow(WorkstationState& state, CCorvinaCtrl& link, const HostedControls& controls)
{
    setObjectName(QStringLiteral("mainwin"));
    setWindowTitle(kCaption);
    m_logic = std::make_unique<MainWindowLogic>(state, link, *this, controls);
    BuildPanels();
    resize(Pixels(9330), Pixels(9450));
    // Boxes and dialogs the program opens without naming an owner open over it.
    platform::SetMainWindow(this);
}

CMainWindow::~CMainWindow()
{
    if (platform::MainWindow() == this)
        platform::SetMainWindow(nullptr);
    if (m_login)
        delete m_login.data();
    if (m_splash)
        delete m_splash.data();
    m_logic.reset();
}

CLoginForm* CMainWindow::LoginForm() const
{
    return m_loginLoaded ? m_login.data() : nullptr;
}

CSplashForm* CMainWindow::SplashForm() const
{
    return m_splash.data();
}

QWidget* CMainWindow::Make(QWidget* widget, const QString& name)
{
    widget->setObjectName(name);
    m_controls[name] = widget;
    return widget;
}

QWidget* CMainWindow::Control(const QString& name) const
{
    auto it = m_controls.find(name);
    return it == m_controls.end() ? nullptr : it->second;
}

QWidget* CMainWindow::ParentFor(const std::string& name)
{
    const WorkstationLayout& layout = m_logic->Layout();
    const std::string& container = layout.Container(name);
    if (container == "SSTab1")
        return m_strip->widget(layout.TabOf(name));
    QWidget* parent = Control(QString::fromStdString(container));
    if (auto* pages = qobject_cast<QTabWidget*>(parent)) {
        // Each control of a record item strip is a page of its own.
        auto* page = new QWidget;
        page->setProperty("rank", PageRank(name));
        int at = 0;
        while (at < pages->count() && pages->widget(at)->property("rank").toInt() < PageRank(name))
            ++at;
        auto caption = kPageCaptions.find(name);
        pages->insertTab(at, page, QString::fromUtf8(caption == kPageCaptions.end() ? "" : caption->second));
        pages->setCurrentIndex(0);
        return page;
    }
    return parent;
}

void CMainWindow::BuildPanels()
{
    m_strip = new QTabWidget(this);
    m_controls[QStringLiteral("SSTab1")] = m_strip;
    m_strip->setObjectName(QStringLiteral("SSTab1"));
    for (const char* caption : kTabCaptions)
        m_strip->addTab(new QWidget, QString::fromUtf8(caption));

    // Containers before what they hold: the layout lists names alphabetically, so
    // place in rounds until every control has its parent.
    const WorkstationLayout& layout = m_logic->Layout();
    std::vector<std::string> pending;
    for (const auto& [name, rect] : layout.Rects())
        if (name != "SSTab1")
            pending.push_back(name);
    while (!pending.empty()) {
        std::vector<std::string> later;
        for (const std::string& name : pending) {
            const std::string& container = layout.Container(name);
            if (container != "SSTab1" && !Control(QString::fromStdString(container))) {
                later.push_back(name);
                continue;
            }
            QWidget* parent = ParentFor(name);
            const QString qname = QString::fromStdString(name);
            auto caption = kCaptions.find(name);
            const QString text = caption == kCaptions.end() ? QString() : QString::fromUtf8(caption->second);
            QWidget* widget = nullptr;
            if (name.rfind("Frame", 0) == 0) {
                widget = new QGroupBox(text, parent);
            } else if (name.rfind("TreeView", 0) == 0) {
                auto* tree = new QTreeWidget(parent);
                tree->setHeaderHidden(true);
                widget = tree;
            } else if (name.rfind("ListView", 0) == 0) {
                auto* list = new QTreeWidget(parent);
                list->setColumnCount(int(layout.Columns(name).size()));
                list->setRootIsDecorated(false);
                widget = list;
            } else if (name.rfind("SSTab", 0) == 0) {
                widget = new QTabWidget(parent);
            } else if (name.rfind("Option1_", 0) == 0) {
                widget = new QRadioButton(text, parent);
            } else if (name.rfind("Command", 0) == 0 || name == "LeftMove" || name == "RightMove") {
                widget = new QPushButton(text, parent);
            } else if (name == "Label2") {
                widget = new StatusLineLabel(text, parent);
            } else if (name.rfind("Label", 0) == 0) {
                widget = new QLabel(text, parent);
            } else if (name == "Text2" || name == "Text3") {
                widget = new QLineEdit(parent);
            } else if (name == "Check1") {
                widget = new QCheckBox(text, parent);
            } else if (name == "List2") {
                widget = new QListWidget(parent);
            } else if (name.rfind("Text", 0) == 0) {
                widget = new QTextEdit(parent);
            } else if (name == "Combo1" || name == "SeriesUID1") {
                widget = new QComboBox(parent);
            } else if (name == "VScroll1") {
                widget = new QScrollBar(Qt::Vertical, parent);
            } else {
                auto* frame = new QFrame(parent);  // iconbar and the hosted controls' places
                frame->setFrameShape(IsHostedShell(name) ? QFrame::StyledPanel : QFrame::NoFrame);
                widget = frame;
            }
            Make(widget, qname);
        }
        if (later.size() == pending.size())
            break;  // a container that does not exist: nothing more can be placed
        pending = std::move(later);
    }
    if (auto* sections = qobject_cast<QTabWidget*>(Control(QStringLiteral("SSTab3"))))
        sections->addTab(new QWidget, QStringLiteral("1"));
    // User, device and date beside "用户登记": on one line where the window is wide
    // enough, else on two, broken between them.
    m_status = qobject_cast<QLabel*>(Control(QStringLiteral("Label2")));
    m_tree = qobject_cast<QTreeWidget*>(Control(QStringLiteral("TreeView2")));
    qobject_cast<QRadioButton*>(Control(QStringLiteral("Option1_0")))->setChecked(true);
    // "写报告" waits for an opened report, "加入当前报告项" for the page of sections.
    for (const char* idle : {"Command9", "Command3"})
        Control(QString::fromLatin1(idle))->setEnabled(false);

    // The pages share one size: the changes of the page shown lay the panels out.
    for (int page = 0; page < m_strip->count(); ++page)
        m_strip->widget(page)->installEventFilter(this);

    // The logic goes first when the window is destroyed: signals of dying children find none.
    connect(m_strip, &QTabWidget::currentChanged, this, [this](int tab) {
        if (m_logic)
            m_logic->TabShown(tab);
    });
    connect(qobject_cast<QPushButton*>(Control(QStringLiteral("Command4"))), &QPushButton::clicked, this,
            [this] { m_logic->Command4_Click(); });
}

void CMainWindow::ApplyLayout()
{
    const WorkstationLayout& layout = m_logic->Layout();
    for (const auto& [name, rect] : layout.Rects()) {
        QWidget* widget = Control(QString::fromStdString(name));
        // The strip fills the window; its pages are what the model lays out.
        if (!widget || widget == m_strip)
            continue;
        const TwipsRect r = WorkstationLayout::Clamped(rect);
        widget->setGeometry(Pixels(r.Left), Pixels(r.Top), Pixels(r.Width), Pixels(r.Height));
        if (auto* list = qobject_cast<QTreeWidget*>(widget); list && name.rfind("ListView", 0) == 0) {
            const std::vector<double>& columns = layout.Columns(name);
            for (std::size_t i = 0; i < columns.size(); ++i)
                list->header()->resizeSection(int(i), std::max(0, Pixels(columns[i])));
        }
    }
}

void CMainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The strip fills the client area; its pages follow (PageResized).
    m_strip->setGeometry(rect());
}

void CMainWindow::PageResized(QSize page)
{
    if (!m_logic)
        return;
    // The controls sit on the strip's pages, below its tab row: the model's strip is
    // a page, so that what the layout places within it is inside the window. The
    // logic computes with the window's outer size that gives the strip that size.
    m_logic->FormResize(page.width() * double(kTwipsPerPixel) + 125,
                        page.height() * double(kTwipsPerPixel) + 450);
}

bool CMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Hidden pages get their resize events only when shown: the page shown speaks.
    if (event->type() == QEvent::Resize && watched == m_strip->currentWidget())
        PageResized(static_cast<QResizeEvent*>(event)->size());
    return QWidget::eventFilter(watched, event);
}

void CMainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The login box's own window is made now, with this window there to own it,
    // rather than when the report server's user list arrives and the box shows.
    if (m_login && !m_login->testAttribute(Qt::WA_WState_Created))
        m_login->winId();
}

void CMainWindow::closeEvent(QCloseEvent* event)
{
    // A report being written is kept and the user asked before the window goes.
    if (!m_unloaded && !m_logic->QueryUnload()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_logic->FormUnload();
    m_loginLoaded = false;
    if (m_login)
        m_login->UnloadQuietly();
    if (m_endHandler)
        m_endHandler(0);
    else
        QCoreApplication::exit(0);
}

// --- IMainWindowFace --------------------------------------------------------------------

void CMainWindow::ShowSplash()
{
    m_splash = new CSplashForm(this);
    connect(m_splash, &CSplashForm::Unloaded, this, [this] { m_logic->SplashUnloaded(); });
    m_splash->show();
    QTimer::singleShot(0, m_splash, [splash = m_splash] {
        splash->raise();
        splash->activateWindow();
    });
    // Nothing can happen until the user closes the splash box: the login box is made now.
    MakeLoginBox();
}

int CMainWindow::CurrentTab() const
{
    return m_strip->currentIndex();
}

void CMainWindow::SetTabEnabled(int tab, bool enabled)
{
    // The tab bar repaints on every call, even one that changes nothing.
    if (m_strip->isTabEnabled(tab) != enabled)
        m_strip->setTabEnabled(tab, enabled);
}

bool CMainWindow::TabEnabled(int tab) const
{
    return m_strip->isTabEnabled(tab);
}

void CMainWindow::SetTabStripEnabled(bool enabled)
{
    m_strip->setEnabled(enabled);
}

bool CMainWindow::TabStripEnabled() const
{
    return m_strip->isEnabled();
}

void CMainWindow::SetStatusText(const QString& text)
{
    m_status->setText(text);
}

QString CMainWindow::StatusText() const
{
    return m_status->text();
}

void CMainWindow::SetButtonEnabled(const QString& name, bool enabled)
{
    if (QWidget* button = Control(name))
        button->setEnabled(enabled);
}

bool CMainWindow::ButtonEnabled(const QString& name) const
{
    QWidget* button = Control(name);
    return button && button->isEnabled();
}

void CMainWindow::AddTreeRoot(const QString& key, const QString& text, int image)
{
    auto* item = new QTreeWidgetItem(m_tree, QStringList{text});
    item->setData(0, Qt::UserRole, key);
    item->setData(0, Qt::UserRole + 1, image);
}

void CMainWindow::SelectInputOption(int index)
{
    if (auto* option = qobject_cast<QRadioButton*>(Control(QStringLiteral("Option1_%1").arg(index))))
        option->setChecked(true);
}

void CMainWindow::MakeLoginBox()
{
    if (m_login)
        return;
    m_login = new CLoginForm(this);
    m_login->ensurePolished();
    connect(m_login, &CLoginForm::OkClicked, this, [this](const QString& password) { m_logic->LoginOk(password); });
    connect(m_login, &CLoginForm::CancelClicked, this, [this] { close(); });
    connect(m_login, &CLoginForm::Unloaded, this, [this] {
        if (!m_loginLoaded)
            return;
        m_loginLoaded = false;
        if (!m_unloaded)
            m_logic->LoginUnloaded();
    });
}

void CMainWindow::LoadLogin()
{
    if (m_loginLoaded)
        return;
    MakeLoginBox();
    m_login->Reset();
    m_loginLoaded = true;
}

void CMainWindow::ClearLoginUsers()
{
    if (m_loginLoaded && m_login->UserList()->count() > 0)
        m_login->UserList()->clear();
}

void CMainWindow::AddLoginUser(const QString& name)
{
    if (m_loginLoaded)
        m_login->UserList()->addItem(name);
}

int CMainWindow::LoginUserCount() const
{
    return m_loginLoaded ? m_login->UserList()->count() : 0;
}

void CMainWindow::SelectFirstLoginUser()
{
    if (m_loginLoaded && m_login->UserList()->count() > 0)
        m_login->UserList()->setCurrentIndex(0);
}

void CMainWindow::SetLoginUserText(const QString& name)
{
    if (m_loginLoaded)
        m_login->UserList()->setCurrentText(name);
}

QString CMainWindow::LoginUserText() const
{
    return m_loginLoaded ? m_login->UserList()->currentText() : QString();
}

void CMainWindow::ShowLogin()
{
    if (!m_loginLoaded)
        return;
    // Over the main window wherever it stands now.
    if (!m_login->isVisible())
        platform::CentreOnOwner(*m_login);
    m_login->show();
    m_login->raise();
    m_login->activateWindow();
    // The closed splash box goes now, after the box's own posted work: destroyed
    // when the user closed it, its window's teardown (a round trip to the X
    // server, 0.7 ms) held up the local peer's answer on the road to this box.
    if (m_splash && m_splash->isHidden())
        QTimer::singleShot(0, this, [this] {
            if (m_splash && m_splash->isHidden())
                m_splash->deleteLater();
        });
}

void CMainWindow::UnloadLogin()
{
    if (!m_loginLoaded)
        return;
    m_loginLoaded = false;
    m_login->UnloadQuietly();
    m_logic->LoginUnloaded();
}

void CMainWindow::SetLoginOkEnabled(bool enabled)
{
    if (m_loginLoaded)
        m_login->OkButton()->setEnabled(enabled);
}

void CMainWindow::LoggedIn(const QString& line)
{
    std::printf("Quorvel: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void CMainWindow::EndProgram(int exitCode, const QString& message)
{
    if (!message.isEmpty()) {
        std::fprintf(stderr, "Quorvel: %s\n", message.toUtf8().constData());
        // Offscreen nobody could answer a box: the line above is all there is.
        if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
            platform::ShowMessage(message, MainWindowLogic::kBoxCaption,
                                  platform::MessageBoxStyle::kIconError, this);
    }
    m_unloaded = true;
    m_loginLoaded = false;
    if (m_login)
        m_login->UnloadQuietly();
    if (m_splash)
        m_splash->hide();
    hide();
    if (m_endHandler)
        m_endHandler(exitCode);
    else
        QCoreApplication::exit(exitCode);
}
