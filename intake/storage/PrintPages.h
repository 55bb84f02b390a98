#pragma once
// The pages of one association's print jobs (image box data sets) on their way
// to the host's print files. They live in a folder of the association's own in
// the gate's working folder, ".print-XXXXXX", locked (flock) for as long as the
// association lives, so that a start finds what a dead association left and
// leaves a live one alone; the folder is made under a birth name,
// ".print-born-XXXXXX", and takes its name only once locked. A page is "<box>_<image box UID>.dcm" (box: the film
// box's number on its association), written unnamed as a writer's file
// (platform/paths/WriterFile.h), synced and renamed into place. A film box is printed once its marker "<box>.printed"
// exists, made durable (the folder synced) before printing is answered: its
// pages must reach the host from then on. Taking a box down marks it printed
// if it was not, moves each page to a print file (the handover: renamed, never
// copied, so never twice), syncs both folders, and only then removes the
// marker. A page whose handover fails stays with its marker: the control hands
// it over once the association has ended (HandOverAbandonedPages), as it does
// at the next start with the pages of printed boxes a killed process left; every
// other file of such a folder goes, and the folder with it. At the association's
// end, boxes not taken down are removed, printed or not. One association thread
// (HandOverAbandonedPages: the control's); failures are logged and returned.

#include "platform/core/UniqueFd.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class PrintPages {
public:
    // Moves a page to a new print file of the host; false when it is still
    // where it was (or still has that name too).
    using Handover = std::function<bool(const std::filesystem::path& page)>;
    // Called at the end when pages were left for the control to hand over.
    using LeftNotice = std::function<void()>;

    PrintPages(std::filesystem::path workingFolder, Handover handover, LeftNotice left = {});
    ~PrintPages();
    PrintPages(const PrintPages&) = delete;
    PrintPages& operator=(const PrintPages&) = delete;

    // Keeps `bytes` as the page of `imageBox` in film box `box`, in place of an
    // earlier one; durable on return when the box is printed. False when it
    // cannot be kept (an earlier page stays).
    bool Put(int box, const std::string& imageBox, std::string_view bytes);
    // Marks the box printed, durably; false when it cannot.
    bool Print(int box);
    // Hands every page of the box over (marking it printed first); true when all
    // are print files, durably, and nothing of the box is left here. A page not
    // handed over stays due: the control hands it over after this association.
    bool HandOver(int box);

private:
    struct Box {
        bool printed = false;
        bool due = false;                 // its handover failed: left for the control
        std::vector<std::string> images;  // with a page, in the order first set
    };
    bool Open();
    std::filesystem::path PagePath(int box, const std::string& imageBox) const;
    std::filesystem::path MarkerPath(int box) const;
    // Removes the box's marker, then its pages; false when one stays.
    bool Remove(int box, const Box& pages);

    const std::filesystem::path m_workingFolder;
    const Handover m_handover;
    const LeftNotice m_left;
    std::filesystem::path m_folder;  // empty until the first page
    platform::UniqueFd m_lock;       // the folder, open and locked
    std::map<int, Box> m_boxes;
};

// For the control: hands over the pages of printed boxes in the print folders
// of `workingFolder` that no live association holds (`handover` gives each its
// print file), removes everything else of them and the folders, and removes
// what earlier versions of the print server left there unlocked. Returns how
// many pages were handed over; `complete` is false when something is left to
// try again.
int HandOverAbandonedPages(const std::filesystem::path& workingFolder, const PrintPages::Handover& handover,
                           bool& complete);
