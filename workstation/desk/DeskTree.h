#pragma once
// The worklist and report library tree TreeView2: a tree model with unique keys,
// the images of its nodes, the ids of its roots (added in that order when tab 0 is
// first laid out) and the reading of its row texts. UI thread only.

#include "workstation/trees/TreeModel.h"

#include <cstdint>

class DeskTree : public TreeModel {
public:
    // Images of the nodes.
    static constexpr int kWorklistRoot = 1;
    static constexpr int kWorklistExam = 2;
    static constexpr int kLibraryRoot = 6;
    static constexpr int kReport = 8;
    static constexpr int kThirdRoot = 10;
    static constexpr int kPatient = 13;
    static constexpr int kLockedReport = 16;
    // Ids of the roots.
    static constexpr int kLibraryRootId = 1;
    static constexpr int kWorklistRootId = 2;
    static constexpr int kThirdRootId = 3;
    // "、", which joins the parts of a row text.
    static constexpr QChar kComma{0x3001};

    DeskTree() : TreeModel(Keys::Unique) {}

    // The part of a row text before its first "、" when the text has one after its
    // first character, else empty (such a node is not requested, opened or deleted).
    static QString Identifier(const QString& text);
    // Str(n): the decimal form with one leading blank for 0 and above.
    static QString Str(std::int32_t n);
};
