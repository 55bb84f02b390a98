#pragma once
// What the image library needs of the view control above it: the view state word,
// the base folder of the viewer's data, and a way to send and post the library's
// private view messages. The view control implements it; tests use a recording
// double. Calls come from the user-interface thread and from the workers (which
// send while holding ImageLock()); an implementation must not wait for a thread
// that may hold that lock.

#include <cstdint>
#include <string>

// The three private messages; the code travels with each, and one parameter.
enum class ViewMessage : uint32_t {
    Command = 0xC99,  // commands to the control, the screens and the cells
    Update = 0xC9A,   // redraw, selection and thread updates
    Event = 0xDC4,    // to the control only; each code raises at most one event
};

enum ViewCommandCode : int {
    VC_ATTRIBUTES_READY = 0, VC_IMAGE_READY = 1, VC_LAYOUT = 2, VC_MARK_STACK = 3, VC_RESET = 4,
    VC_SET_WINDOW = 5, VC_ORIENT = 6, VC_CINE_ENDED = 7, VC_SELECT_PAGE = 8, VC_FIT = 9,
    VC_RUBBER_BAND = 10, VC_SELECT_ALL = 11, VC_INVERT = 12, VC_PALETTE = 13, VC_DELETE_SHAPES = 14,
    VC_DECODE_START = 15, VC_PAN_DONE = 16, VC_ZOOM_DONE = 17, VC_WINDOW_DONE = 18, VC_ENUM_PICTURES = 19,
};

enum ViewUpdateCode : int {
    VU_SHOW_FROM = 0, VU_IMAGE_CHANGED = 1, VU_UNMARK_OTHERS = 4, VU_PROGRESS = 5, VU_SELECT_SERIES = 6,
    VU_SIZE = 7, VU_RESUME_LUT = 8, VU_REDRAW_ALL = 9, VU_CURRENT_CHANGED = 10, VU_PLACE_IMAGE = 11,
    VU_REFRESH_IMAGE = 13, VU_GET_CURRENT = 14, VU_STOP_CINE = 15, VU_DETACH_ALL = 16, VU_EDIT_SHAPE = 17,
};

enum ViewEventCode : int {
    VE_LOAD_FINISHED = 0, VE_STUDY_CLOSED = 1, VE_CURRENT_CHANGED = 3, VE_SERIES_RANGE = 4, VE_DESTROYED = 5,
    VE_TOOL_SET = 6, VE_PAGES = 7, VE_STACK_POSITION = 8, VE_CINE_STOPPED = 9, VE_HOVER_IMAGE = 10,
    VE_CONTEXT_MENU = 11, VE_IMAGE_CLICKED = 12, VE_GRID = 13, VE_PICTURE = 14, VE_MODIFIED = 15,
    VE_CELL_IMAGE_CHANGED = 16, VE_IMAGE_REDRAWN = 17,
};

// The view state word: the current tool in bits 0-3, the information overlay
// (corner texts, ruler, curve, annotations) hidden while bit 21 is set.
enum class ViewTool : int {
    Select = 0, Zoom = 1, Pan = 2, Probe = 3, Magnifier = 4, Window = 5, Line = 7, Rectangle = 8,
    Ellipse = 9, Freehand = 10, Text = 11, Measure = 12, Angle = 13,
};
constexpr uint32_t kViewStateToolMask = 0xF;
constexpr uint32_t kViewStateOverlayHidden = 0x200000;
constexpr int ViewStateTool(uint32_t state) { return int(state & kViewStateToolMask); }
constexpr bool ViewStateOverlayHidden(uint32_t state) { return (state & kViewStateOverlayHidden) != 0; }

// The other fields of the word, which the view control keeps: the shown series
// (its low 8 bits), the grid, the display mode, the double-click choice and the
// interaction switch. A 2 × 2 grid with tool, series and mode 0 at start.
constexpr uint32_t kInitialViewState = 0x00022000;
constexpr uint32_t kViewStateSeriesMask = 0xFF0;
constexpr uint32_t kViewStateColsMask = 0xF000;
constexpr uint32_t kViewStateRowsMask = 0xF0000;
constexpr uint32_t kViewStateModeMask = 0xC00000;
constexpr uint32_t kViewStateDoubleFlag = 0x2000000;
constexpr uint32_t kViewStateInteractionOff = 0x4000000;
constexpr int ViewStateSeries(uint32_t state) { return int((state & kViewStateSeriesMask) >> 4); }
constexpr int ViewStateCols(uint32_t state) { return int((state & kViewStateColsMask) >> 12); }
constexpr int ViewStateRows(uint32_t state) { return int((state & kViewStateRowsMask) >> 16); }
constexpr int ViewStateMode(uint32_t state) { return int((state & kViewStateModeMask) >> 22); }

class IViewControl {
public:
    virtual ~IViewControl() = default;

    virtual uint32_t ViewState() const = 0;
    // Base folder of the viewer's data (scripts, icons), UTF-8, ending in "/".
    virtual std::string CurrentPath() const = 0;
    // Sent: returns once the control has handled it, with the handler's result.
    virtual intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) = 0;
    // Posted: queued for the control's thread; returns at once.
    virtual void PostViewMessage(ViewMessage message, int code, intptr_t param) = 0;
};

// The overlay script for an image: "<currentpath>script/<name>.script" for the
// modality table's short name of its SOP class, "script/default.script" when it
// has none. A name that could leave the script folder is treated as none.
std::string OverlayScriptPath(const std::string& currentPath, const std::string& modalityShortName);
