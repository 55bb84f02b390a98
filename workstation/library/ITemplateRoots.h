#pragma once
// The template tree's nodes as the tab switch handles them (counted from 1 in the
// order they were added; the two roots are nodes 1 and 2), so that the main
// window's face can hand its TreeView1 calls to the library's model. The library
// attaches itself to the TreeView1 widget; Of() finds it there (null when no
// library is attached). Header only, so the face needs no link to the library.
// UI thread only.

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

class ITemplateRoots {
public:
    virtual ~ITemplateRoots() = default;
    virtual int NodeCount() const = 0;
    virtual QString NodeKey(int node) const = 0;
    virtual void CollapseNode(int node) = 0;
    virtual void ClearNodes() = 0;
    virtual void AddRoot(const QString& key, const QString& text, int image) = 0;

    // Attaches roots to the tree widget (null detaches).
    static void Attach(QObject* tree, ITemplateRoots* roots)
    {
        if (tree)
            tree->setProperty(kProperty, roots ? QVariant::fromValue(static_cast<void*>(roots)) : QVariant());
    }
    static ITemplateRoots* Of(const QObject* tree)
    {
        return tree ? static_cast<ITemplateRoots*>(tree->property(kProperty).value<void*>()) : nullptr;
    }

private:
    static constexpr const char* kProperty = "templateRoots";
};
