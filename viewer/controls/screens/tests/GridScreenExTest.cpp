// The mode-1 screen driven through the real view control: placing images, the
// event order, refusals of placed images, a tool change and SetView; reset, invert
// and palette by kind of image, their results going to the image's cell.

#include "viewer/controls/screens/CGridScreenEx.h"
#include "viewer/controls/screens/tests/ModeScreenFixture.h"

#include "viewer/controls/colour/PaletteHandles.h"

#include <cstring>
#include <functional>

namespace {

// The screen on one stack of three images, in its 2 × 2 empty cells.
class GridScreenExTest : public screens_test::ModeScreenFixture<CGridScreenEx, 1> {
protected:
    Study StudyToOpen() const override { return {{3}, 2, 2, {400, 400}}; }

    void Pointer(int slot, QEvent::Type type)
    {
        const QPoint at = Centre(slot);
        const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
        QMouseEvent event(type, QPointF(at), QPointF(m_screen->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_screen, &event);
    }
    // Offers the image for placing (the fixture's Place also clicks a cell).
    void Place(CImageObject* image)
    {
        m_screen->SendViewMessage(ViewMessage::Update, VU_PLACE_IMAGE, reinterpret_cast<intptr_t>(image));
    }
    std::string HandleOf(CImageObject* image) { return std::to_string(Handle(image)); }
    CImageObject* Image(std::size_t index) { return m_stacks[0][index]; }
};

}  // namespace

TEST_F(GridScreenExTest, PlacingAndReplacingReportInOrder)
{
    ASSERT_EQ(m_stacks[0].size(), 3u);
    CImageObject* a = Image(1);
    CImageObject* b = Image(2);
    ASSERT_TRUE(a && b);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m_screen->Cell(k)->Image(), nullptr);  // cells start empty
    Take();

    Place(a);
    EXPECT_EQ(m_screen->Pending(), a);
    Click(0);
    EXPECT_EQ(m_screen->Cell(0)->Image(), a);
    EXPECT_TRUE(a->Flags() & kImagePlaced);
    EXPECT_EQ(Take(), (std::vector<std::string>{"StatusChange 8 0 1", "StatusChange 16 0 " + HandleOf(a)}));

    Place(b);
    Click(0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"StatusChange 16 0 " + HandleOf(a), "StatusChange 8 0 2",
                                                "StatusChange 16 0 " + HandleOf(b)}));
    EXPECT_FALSE(a->Flags() & kImagePlaced);

    // B is placed: it cannot be pending; the click is an ordinary one.
    Place(b);
    EXPECT_EQ(m_screen->Pending(), nullptr);
    // A can be placed again; a tool change (0) drops the placement.
    Place(a);
    Place(nullptr);
    Click(1);
    EXPECT_EQ(m_screen->Cell(1)->Image(), nullptr);

    // Three placements, then SetView: nine empty cells, the images stay placed.
    Place(a);
    Click(1);
    m_control->SetView(3, 3);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(m_screen->Cell(k)->Image(), nullptr);
    Place(a);
    EXPECT_EQ(m_screen->Pending(), nullptr);
}

// While an image is pending the pointer only shows the placement cursor: a move
// raises no hover and highlights nothing, a press reaches no cell. After a tool change
// the hover comes once on entering a cell; a double click does nothing without the
// double flag and reports the image with it.
TEST_F(GridScreenExTest, PointerWhilePendingAndAfter)
{
    CImageObject* a = Image(0);
    Place(a);
    Click(0);
    ASSERT_EQ(m_screen->Cell(0)->Image(), a);
    Place(Image(1));
    Take();
    struct Step {
        const char* name;
        int slot;
        QEvent::Type type;
        bool pending;  // an image is pending before the step
        std::vector<std::string> events;
    };
    const std::string hover = "StatusChange 10 0 " + HandleOf(a);
    const Step steps[] = {
        {"move while pending", 0, QEvent::MouseMove, true, {}},
        {"press while pending", 0, QEvent::MouseButtonPress, true, {}},
        {"move after the tool change", 0, QEvent::MouseMove, false, {hover}},
        {"move within the cell", 0, QEvent::MouseMove, false, {}},
        {"double click without the double flag", 0, QEvent::MouseButtonDblClick, false, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.pending && m_screen->Pending())
            Place(nullptr);  // a tool change
        ASSERT_EQ(m_screen->Pending() != nullptr, step.pending);
        Pointer(step.slot, step.type);
        EXPECT_EQ(Take(), step.events);
        EXPECT_EQ(m_screen->Cell(0)->Image(), a);
        if (step.pending) {
            EXPECT_EQ(m_screen->Pending(), Image(1));
            EXPECT_FALSE(m_screen->Cell(0)->CellFlags() & kCellHighlighted);
            if (step.type == QEvent::MouseMove) {
                EXPECT_EQ(m_screen->cursor().shape(), Qt::CrossCursor);
            }
        } else {
            EXPECT_NE(m_screen->cursor().shape(), Qt::CrossCursor);
        }
    }
    EXPECT_EQ(m_screen->Rows(), 2);
    view_module::AssignViewState(kViewStateDoubleFlag, kViewStateDoubleFlag);
    Pointer(0, QEvent::MouseButtonDblClick);
    EXPECT_EQ(Take(), (std::vector<std::string>{"SelectImage \"" + a->m_sopInstanceUid + "\" 0",
                                                "SelectImageObject " + HandleOf(a)}));
}

TEST_F(GridScreenExTest, ModeZeroCodesAreIgnoredAndSelectAllReportsTheFirst)
{
    Place(Image(0));
    Click(2);
    Take();
    m_screen->SendViewMessage(ViewMessage::Update, VU_SHOW_FROM, reinterpret_cast<intptr_t>(Image(0)));
    m_screen->SendViewMessage(ViewMessage::Command, VC_ENUM_PICTURES, 2);
    EXPECT_EQ(m_screen->Cell(0)->Image(), nullptr);
    EXPECT_TRUE(Take().empty());
    m_screen->SendViewMessage(ViewMessage::Command, VC_SELECT_ALL, 1);
    EXPECT_TRUE(Image(0)->Flags() & kImageMarked);
    EXPECT_EQ(Take(), std::vector<std::string>{"StatusChange 3 0 " + HandleOf(Image(0))});
    CImageObject* current = nullptr;
    m_screen->SendViewMessage(ViewMessage::Update, VU_GET_CURRENT, reinterpret_cast<intptr_t>(&current));
    EXPECT_EQ(current, Image(0));
}

namespace {

// The same screen on the three-stack study of the mode screens, for the operations
// on the marked images of the cells.
class GridScreenExOpsTest : public screens_test::ModeScreenFixture<CGridScreenEx, 1> {
protected:
    static std::vector<uint8_t> Entries()  // a colour table unlike the others here
    {
        std::vector<uint8_t> table(1024);
        for (int i = 0; i < 256; ++i) {
            table[std::size_t(4 * i)] = uint8_t(i / 2);
            table[std::size_t(4 * i + 1)] = uint8_t(200 - i / 3);
            table[std::size_t(4 * i + 2)] = uint8_t(i ^ 0x55);
        }
        return table;
    }
    static std::vector<uint8_t> PaletteCopy(CImageObject* image)
    {
        if (!image->m_palette)
            return {};
        const auto* bytes = reinterpret_cast<const uint8_t*>(image->m_palette->data());
        return std::vector<uint8_t>(bytes, bytes + 1024);
    }
};

// Reset, invert and palette on the marked image of one cell, by kind of image, with
// fit beside them. The three colour operations tell the cell that shows the image
// (it redraws; no stack-position report), fit tells the screen (the report comes).
// Reset marks only one-sample images modified.
TEST_F(GridScreenExOpsTest, ColourOperationsByKindOfImage)
{
    CImageObject* other = m_stacks[2][0];   // in cell 0, not marked
    CImageObject* target = m_stacks[2][1];  // in cell 1, marked
    Place(other, 0);
    Place(target, 1);
    ASSERT_EQ(m_screen->Cell(1)->Image(), target);
    target->SetFlags(kImageMarked);

    auto entries = std::make_shared<colour::PaletteEntries>();
    std::memcpy(entries->data(), Entries().data(), 1024);
    const platform::Handle palette = platform::HandleTable::Instance().Add(colour::kPaletteEntriesKind, entries);
    ASSERT_NE(palette, 0u);

    enum class Colours { Same, Grey, Complement, Entries };
    struct Case {
        const char* name;
        int command;
        Kind kind;
        bool sixteenBits;  // bits allocated 16 for the case
        Colours colours;
        bool paletteCopy;  // the image keeps or gets a palette copy
        bool preset;       // preset 1 of two taken for L = 9
        bool modified;
        int redrawn;       // redraw notices of the target's cell
        bool reported;     // its stack position reported
    };
    const Case cases[] = {
        {"reset, loaded one-sample", VC_RESET, Kind::Plain, false, Colours::Grey, false, true, true, 1, false},
        {"reset, three-sample", VC_RESET, Kind::ThreeSamples, false, Colours::Grey, false, false, false, 1, false},
        {"reset, no display DIB", VC_RESET, Kind::NoDib, false, Colours::Same, false, true, true, 1, false},
        {"reset, not loaded", VC_RESET, Kind::NotLoaded, false, Colours::Same, true, false, false, 0, false},
        {"reset, being read", VC_RESET, Kind::Reading, false, Colours::Same, true, false, false, 0, false},
        {"invert, loaded one-sample", VC_INVERT, Kind::Plain, false, Colours::Complement, true, false, false, 1, false},
        {"invert, three-sample", VC_INVERT, Kind::ThreeSamples, false, Colours::Complement, true, false, false, 1, false},
        {"invert, no display DIB", VC_INVERT, Kind::NoDib, false, Colours::Same, true, false, false, 1, false},
        {"invert, not loaded", VC_INVERT, Kind::NotLoaded, false, Colours::Same, true, false, false, 0, false},
        {"palette, 16-bit one-sample", VC_PALETTE, Kind::Plain, true, Colours::Entries, true, false, false, 1, false},
        {"palette, 8-bit one-sample", VC_PALETTE, Kind::Plain, false, Colours::Entries, true, false, false, 1, false},
        {"palette, three-sample", VC_PALETTE, Kind::ThreeSamples, false, Colours::Same, true, false, false, 0, false},
        {"palette, no display DIB", VC_PALETTE, Kind::NoDib, false, Colours::Same, true, false, false, 0, false},
        {"palette, not loaded", VC_PALETTE, Kind::NotLoaded, false, Colours::Same, true, false, false, 0, false},
        {"fit, loaded one-sample", VC_FIT, Kind::Plain, false, Colours::Same, true, false, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Prepare(target, c.kind));
        other->SetFlags(kImageReportPosition);
        other->ClearFlags(kImageModified);
        const int bits = target->m_bitsAllocated;
        if (c.sixteenBits)
            target->m_bitsAllocated = 16;
        // An 8-bit image takes the palette through the window/level mapping at once,
        // which needs the image free: a full window maps the entries one to one, and
        // as the applied window the thread leaves the image alone meanwhile.
        const bool throughLut = c.command == VC_PALETTE && c.kind == Kind::Plain && !c.sixteenBits;
        if (throughLut) {
            target->m_windowWidth = target->m_appliedWidth = 255;
            target->m_windowCentre = target->m_appliedCentre = 127;
            target->ClearFlags(kImageRender);
            target->ReleaseBusy();
        }
        m_screen->SendViewMessage(ViewMessage::Command, c.command,
                                  c.command == VC_RESET ? 9 : c.command == VC_PALETTE ? intptr_t(palette) : 0);
        const std::vector<std::string> events = TakeRaised();
        if (throughLut) {
            ASSERT_TRUE(platform::PumpUntil([target] { return target->TryAcquireBusy(); }, std::chrono::seconds(20)));
        }
        target->m_bitsAllocated = bits;
        EXPECT_TRUE(other->Flags() & kImageReportPosition);
        EXPECT_FALSE(other->Flags() & kImageModified);
        const int redrawn = Redrawn(target);
        const int otherRedrawn = Redrawn(other);
        const std::vector<uint8_t> copy = PaletteCopy(target);
        const Seen seen = Finish(target, c.kind);
        Take();
        const std::vector<uint8_t> expected = c.colours == Colours::Grey         ? GreyRamp()
                                              : c.colours == Colours::Complement ? Complement(Pattern())
                                              : c.colours == Colours::Entries    ? Entries()
                                                                                 : Pattern();
        EXPECT_EQ(seen.colours, expected);
        EXPECT_EQ(seen.palette, c.paletteCopy);
        if (throughLut) {
            EXPECT_EQ(copy, Entries());
        }
        EXPECT_EQ(seen.width, c.preset ? 300 : throughLut ? 255 : 77);
        EXPECT_EQ(seen.centre, c.preset ? 150 : throughLut ? 127 : 33);
        EXPECT_EQ(seen.modified, c.modified);
        EXPECT_EQ(seen.announced, c.reported);
        EXPECT_EQ(Count(events, "StatusChange 8 0 1"), c.reported ? 1 : 0);
        EXPECT_EQ(redrawn, c.redrawn);
        EXPECT_EQ(otherRedrawn, 0);
    }
    platform::HandleTable::Instance().Free(palette, colour::kPaletteEntriesKind);
}

// The codes of the frame on three placed images (A, B in cells 0, 1 from the first
// stack, C in cell 2 from the third), step by step: what each raises at once and
// what it leaves. Updates reach every cell that shows the image without a Modify
// event; choices are the images' marks; copies skip their source; shapes go from
// the highlighted cell; a detach drops the pending image and keeps the placed flags.
TEST_F(GridScreenExOpsTest, FrameCodesStepByStep)
{
    CImageObject* a = m_stacks[0][0];
    CImageObject* b = m_stacks[0][1];
    CImageObject* c = m_stacks[2][3];
    CImageObject* loose = m_stacks[1][0];  // in no cell
    Place(a, 0);
    Place(b, 1);
    Place(c, 2);
    ASSERT_EQ(m_screen->Cell(2)->Image(), c);
    const auto h = [this](CImageObject* image) { return std::to_string(Handle(image)); };
    const auto marked = [](CImageObject* image) { return (image->Flags() & kImageMarked) != 0; };
    const auto send = [this](ViewMessage message, int code, intptr_t param) {
        m_screen->SendViewMessage(message, code, param);
    };
    const auto ptr = [](auto* p) { return reinterpret_cast<intptr_t>(p); };
    CImageObject* current = nullptr;
    Rect band{};
    struct Step {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> events;
        std::function<void()> check;
    };
    const Step steps[] = {
        {"image changed: its cell redraws, position reported, no Modify",
         [&] {
             a->SetFlags(kImageReportPosition);
             send(ViewMessage::Update, VU_IMAGE_CHANGED, ptr(a));
         },
         {"StatusChange 8 0 0"},
         [&] {
             EXPECT_EQ(Redrawn(a), 1);
             EXPECT_FALSE(a->Flags() & kImageReportPosition);
         }},
        {"refresh of an image in no cell still reports its position",
         [&] {
             loose->SetFlags(kImageReportPosition);
             send(ViewMessage::Update, VU_REFRESH_IMAGE, ptr(loose));
         },
         {"StatusChange 8 0 0"},
         [&] { EXPECT_EQ(Redrawn(loose), 0); }},
        {"refresh of a shown image redraws its cell, no Modify",
         [&] { send(ViewMessage::Update, VU_REFRESH_IMAGE, ptr(b)); },
         {},
         [&] { EXPECT_EQ(Redrawn(b), 1); }},
        {"select all marks every cell's image and reports the first",
         [&] { send(ViewMessage::Command, VC_SELECT_ALL, 1); },
         {"StatusChange 3 0 " + h(a)},
         [&] { EXPECT_TRUE(marked(a) && marked(b) && marked(c)); }},
        {"select none clears them and reports the first",
         [&] { send(ViewMessage::Command, VC_SELECT_ALL, 0); },
         {"StatusChange 3 0 " + h(a)},
         [&] { EXPECT_FALSE(marked(a) || marked(b) || marked(c)); }},
        {"get current without a marked image leaves the variable",
         [&] {
             current = loose;
             send(ViewMessage::Update, VU_GET_CURRENT, ptr(&current));
         },
         {},
         [&] { EXPECT_EQ(current, loose); }},
        {"rubber band over the left column chooses A and C",
         [&] {
             const QRect left = QRect(m_screen->Cell(0)->mapToGlobal(QPoint(0, 0)), m_screen->Cell(0)->size())
                                    .united(QRect(m_screen->Cell(2)->mapToGlobal(QPoint(0, 0)), m_screen->Cell(2)->size()))
                                    .adjusted(4, 4, -4, -4);
             band = Rect{left.left(), left.top(), left.left() + left.width(), left.top() + left.height()};
             send(ViewMessage::Command, VC_RUBBER_BAND, ptr(&band));
         },
         {"StatusChange 3 0 " + h(a), "StatusChange 3 0 " + h(c)},
         [&] { EXPECT_TRUE(marked(a) && !marked(b) && marked(c)); }},
        {"a null band is ignored",
         [&] { send(ViewMessage::Command, VC_RUBBER_BAND, 0); },
         {},
         [&] { EXPECT_TRUE(marked(a) && !marked(b) && marked(c)); }},
        {"unmark others keeps only C",
         [&] { send(ViewMessage::Update, VU_UNMARK_OTHERS, ptr(c)); },
         {},
         [&] { EXPECT_TRUE(!marked(a) && !marked(b) && marked(c)); }},
        {"get current gives the first cell's marked image",
         [&] { send(ViewMessage::Update, VU_GET_CURRENT, ptr(&current)); },
         {},
         [&] { EXPECT_EQ(current, c); }},
        {"delete shapes without a highlighted cell does nothing",
         [&] {
             c->ClearFlags(kImageModified);
             send(ViewMessage::Command, VC_DELETE_SHAPES, 1);
         },
         {},
         [&] { EXPECT_FALSE(c->Flags() & kImageModified); }},
        {"delete shapes works on the highlighted cell and announces to the screen",
         [&] {
             m_screen->Cell(1)->SetHighlight(true);
             b->ClearFlags(kImageModified);
             b->SetFlags(kImageReportPosition);
             send(ViewMessage::Command, VC_DELETE_SHAPES, 1);
             m_screen->Cell(1)->SetHighlight(false);
         },
         {"StatusChange 8 0 1"},
         [&] {
             EXPECT_TRUE(b->Flags() & kImageModified);
             EXPECT_FALSE(c->Flags() & kImageModified);
         }},
        {"zoom and pan copies reach the marked images but the source, announced",
         [&] {
             a->SetFlags(kImageMarked);
             c->m_zoom = 2.5, c->m_panX = 5, c->m_panY = 7;
             a->ClearFlags(kImageModified);
             c->ClearFlags(kImageModified);
             a->SetFlags(kImageReportPosition);
             send(ViewMessage::Command, VC_ZOOM_DONE, ptr(c));
             a->SetFlags(kImageReportPosition);
             send(ViewMessage::Command, VC_PAN_DONE, ptr(c));
         },
         {"StatusChange 8 0 0", "StatusChange 8 0 0"},
         [&] {
             EXPECT_EQ(a->m_zoom, 2.5);
             EXPECT_EQ(a->m_panX, 5);
             EXPECT_EQ(a->m_panY, 7);
             EXPECT_NE(b->m_zoom, 2.5);
             EXPECT_TRUE(a->Flags() & kImageModified);
             EXPECT_FALSE(c->Flags() & kImageModified);
         }},
        {"window copy is not announced",
         [&] {
             c->m_windowWidth = 99, c->m_windowCentre = 44;
             a->SetFlags(kImageReportPosition);
             send(ViewMessage::Command, VC_WINDOW_DONE, ptr(c));
         },
         {},
         [&] {
             EXPECT_EQ(a->m_windowWidth, 99);
             EXPECT_EQ(a->m_windowCentre, 44);
             EXPECT_NE(b->m_windowWidth, 99);
             a->ClearFlags(kImageReportPosition);
         }},
        {"a placed image cannot be pending, another can",
         [&] {
             send(ViewMessage::Update, VU_PLACE_IMAGE, ptr(a));
             EXPECT_EQ(m_screen->Pending(), nullptr);
             send(ViewMessage::Update, VU_PLACE_IMAGE, ptr(loose));
         },
         {},
         [&] { EXPECT_EQ(m_screen->Pending(), loose); }},
        {"detach empties every cell, drops the pending image, keeps the placed flags",
         [&] { send(ViewMessage::Update, VU_DETACH_ALL, 0); },
         {},
         [&] {
             for (int k = 0; k < 4; ++k)
                 EXPECT_EQ(m_screen->Cell(k)->Image(), nullptr) << k;
             EXPECT_EQ(m_screen->Pending(), nullptr);
             EXPECT_TRUE((a->Flags() & kImagePlaced) && (b->Flags() & kImagePlaced) && (c->Flags() & kImagePlaced));
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        Take();
        m_redrawn.clear();
        step.act();
        EXPECT_EQ(TakeRaised(), step.events);
        step.check();
    }
}

}  // namespace
