/*
 * Builds tab 1 of the tool palette and ties its widgets to a ColourTabLogic. The table and bar
 * controls are wrapped in small adapters that implement the logic's IColourTable and IColourBar
 * interfaces, and the logic is given these adapters, the viewer and the program folder. Control
 * events and widget signals are forwarded into the logic. Each time the logic fires its changed
 * callback, Refresh copies the logic's names, chosen index and mode back onto the list and the
 * side options.
 */
#include "workstation/palette/CColourPage.h"

#include "workstation/palette/IColourControls.h"

#include "viewer/controls/colour/CFColorControlCtrl.h"
#include "viewer/controls/colour/CFColorTableCtrl.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

// Passes each IColourTable call unchanged to the table control, holding only a reference to it.
class CColourPage::TableAdapter : public IColourTable {
public:
    explicit TableAdapter(CFColorTableCtrl& ctrl) : m_ctrl(ctrl) {}
    void EvenFile(const QString& path) override { m_ctrl.EvenFile(path); }
    QString GetName(const QString& file) override { return m_ctrl.GetName(file); }
    std::int32_t Create(const QString& file) override { return m_ctrl.Create(file); }

private:
    CFColorTableCtrl& m_ctrl;
};

class CColourPage::BarAdapter : public IColourBar {
public:
    explicit BarAdapter(CFColorControlCtrl& ctrl) : m_ctrl(ctrl) {}
    bool SetColor(std::int32_t hd) override { return m_ctrl.SetColor(hd); }
    void SetMode(std::int32_t mode) override { m_ctrl.SetMode(mode); }

private:
    CFColorControlCtrl& m_ctrl;
};

CColourPage::CColourPage(IPaletteViewer& viewer, std::filesystem::path programFolder, QWidget* parent)
    : QWidget(parent)
{
    m_table = new CFColorTableCtrl;
    m_table->setObjectName(QStringLiteral("FColorTable1"));
    m_table->setFixedSize(96, 96);
    m_bar = new CFColorControlCtrl;
    m_bar->setObjectName(QStringLiteral("FColorControl1"));
    m_bar->setFixedSize(40, 160);
    // The adapters must exist before the logic, because the logic keeps references to them;
    // m_logic is declared after them and is therefore destroyed first.
    m_tableAdapter = std::make_unique<TableAdapter>(*m_table);
    m_barAdapter = std::make_unique<BarAdapter>(*m_bar);
    m_logic = std::make_unique<ColourTabLogic>(*m_tableAdapter, *m_barAdapter, viewer, std::move(programFolder));
    // Only EvenFile with at least one argument reaches the logic; an argument that is not a string
    // arrives as an empty path. The cookie is kept so the destructor can unadvise.
    m_tableCookie = m_table->Events().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CFColorTableCtrl::EVENT_EvenFile && !args.empty())
            m_logic->FColorTable1_EvenFile(args[0].ToBStr().value_or(QString()));
    });
    // A ChangePalette argument that cannot be read as a 32-bit integer is passed as palette 0.
    m_barCookie = m_bar->Events().Advise([this](platform::DispId id, std::span<const platform::Variant> args) {
        if (id == CFColorControlCtrl::EVENT_ChangePalette && !args.empty())
            m_logic->FColorControl1_ChangePalette(args[0].ToI4().value_or(0));
    });

    auto* colours = new QGroupBox(QStringLiteral("色彩"));
    m_list = new QComboBox;
    m_list->setObjectName(QStringLiteral("CobPalette"));
    auto* coloursLayout = new QVBoxLayout(colours);
    coloursLayout->addWidget(m_list);
    coloursLayout->addWidget(m_table);
    // activated fires only on a user's choice, not on setCurrentIndex, so Refresh does not echo
    // back into Choose.
    connect(m_list, &QComboBox::activated, this, [this](int index) { m_logic->Choose(index); });

    auto* sides = new QGroupBox(QStringLiteral("侧面"));
    auto* sidesLayout = new QVBoxLayout(sides);
    const char* captions[] = {"外侧", "内侧", "挤压"};
    for (int i = 0; i < 3; ++i) {
        auto* option = new QRadioButton(QString::fromUtf8(captions[i]));
        option->setObjectName(QStringLiteral("optSide_%1").arg(i));
        // Option i passes its own index, 0 to 2, as the side; any click that arrives while Refresh
        // runs is dropped.
        connect(option, &QRadioButton::clicked, this, [this, i] {
            if (!m_refreshing)
                m_logic->optSide_Click(i);
        });
        m_sides[static_cast<std::size_t>(i)] = option;
        sidesLayout->addWidget(option);
    }

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(colours);
    layout->addWidget(m_bar);
    layout->addWidget(sides);
    // This is wired before the first Refresh, so each later logic change redraws the page.
    m_logic->changed = [this] { Refresh(); };
    Refresh();
}

CColourPage::~CColourPage()
{
    // The callback is cleared first, so nothing during teardown can call Refresh on a page that is
    // being destroyed.
    m_logic->changed = nullptr;
    m_table->Events().Unadvise(m_tableCookie);
    m_bar->Events().Unadvise(m_barCookie);
}

void CColourPage::Refresh()
{
    m_refreshing = true;
    // The list is rebuilt only when the item count differs. Then the chosen index is set, and each
    // option is checked only if Mode() equals its index; Mode() 2, for example, checks 挤压 and
    // unchecks the other two.
    if (m_list->count() != m_logic->Names().size()) {
        m_list->clear();
        m_list->addItems(m_logic->Names());
    }
    m_list->setCurrentIndex(m_logic->Chosen());
    for (int i = 0; i < 3; ++i)
        m_sides[static_cast<std::size_t>(i)]->setChecked(m_logic->Mode() == i);
    m_refreshing = false;
}
