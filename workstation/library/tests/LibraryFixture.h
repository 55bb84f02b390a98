/*
 * Gives each test its own temporary program folder: a demo script fills its data folder, and then
 * data/content is replaced by just the two empty roots content/CT and content/default/CT. The
 * library sits over the recording view and pages, the real record control loaded with
 * data/format/value/default.dat, and the content adapter. SetUp routes the adapter's events to the
 * library and TearDown unhooks them. Helpers write and read files below data/, add the two roots,
 * find nodes by their text and click along a path, and Walk lists what ended up on disk. Message
 * boxes answer Yes unless a test queues another reply.
 */
#pragma once
// A program folder of its own for each test: the demo item definitions for the
// real record control Larder, the library folders the test makes, the real content
// viewer (Folium) behind its adapter and the record control with its events logged,
// the library over them with recording face, pages and message box. Disk results are read back by a
// python walk.

#include "workstation/controls/IRecordEvents.h"
#include "workstation/desk/RecordEventsConnection.h"
#include "workstation/library/FoliumContentAdapter.h"
#include "workstation/library/TemplateLibrary.h"
#include "workstation/library/testing/RecordingLibraryView.h"
#include "workstation/library/testing/RecordingWritePages.h"

#include "outside/report_controls/folium/CReportContentCtrl.h"
#include "outside/report_controls/larder/CLarderCtrl.h"
#include "platform/loop/RecordingMessageBox.h"
#include "platform/paths/ProgramFolder.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Each record-control event becomes one text entry such as "ItemListed(name)", kept in call order
// so a test can compare the whole sequence at once.
class RecordEventLog : public IRecordEvents {
public:
    void ItemListed(const QString& name) override { events << QStringLiteral("ItemListed(") + name + ')'; }
    void ValueShown(const QString& value) override { events << QStringLiteral("ValueShown(") + value + ')'; }
    void ValueAssigned(const QString& name, const QString& value) override
    {
        events << QStringLiteral("ValueAssigned(") + name + ',' + value + ')';
    }
    QStringList events;
};

class LibraryFixture : public ::testing::Test {
protected:
    // Keys of the two roots as AddRoots hands them to the library; SetUp makes their folders as
    // content/CT and content/default/CT.
    static inline const QString kTemplateRoot = QStringLiteral("content\\CT");
    static inline const QString kReportRoot = QStringLiteral("content\\default\\CT");

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        program = m_folder.path();
        // The program folder is set for the whole process before anything reads it, and TearDown
        // clears it so a later test does not see this test's folder.
        platform::SetProgramFolder(std::filesystem::path(program.toStdString()));
        // The script named by REPORT_DEMO_SCRIPT writes the demo data into data/; taking more than
        // 60 seconds or exiting nonzero fails SetUp.
        QProcess demo;
        demo.start(QStringLiteral("/usr/bin/python3"),
                   {qEnvironmentVariable("REPORT_DEMO_SCRIPT"), program + QStringLiteral("/data")});
        ASSERT_TRUE(demo.waitForFinished(60000));
        ASSERT_EQ(demo.exitCode(), 0);
        // The library folders are the test's own.
        ASSERT_TRUE(QDir(program + QStringLiteral("/data/content")).removeRecursively());
        MakeFolder(QStringLiteral("content/CT"));
        MakeFolder(QStringLiteral("content/default/CT"));
        // The record control reads its item definitions from the file the demo script wrote.
        ASSERT_TRUE(larder.LoadTemplate(program + QStringLiteral("/data/format/value/default.dat")));
        recordConnection = std::make_unique<RecordEventsConnection>(record, recordEvents);
        // From here on, the viewer's folder entries, file entries and line counts reach the
        // library, which already exists because it is built when the members are initialised.
        content.SetEvents(library.get());
        scoped = std::make_unique<platform::ScopedMessageBox>(boxes);
        boxes.SetDefaultReply(platform::MessageBoxResult::Yes);
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse before the members are destroyed; the library is declared last
        // and so is destroyed first, and the adapter must no longer point at it by then.
        scoped.reset();
        content.SetEvents(nullptr);
        recordConnection.reset();
        platform::SetProgramFolder(std::nullopt);
    }

    QString Data(const QString& relative) const { return program + QStringLiteral("/data/") + relative; }

    void MakeFolder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(Data(relative))); }

    void WriteFile(const QString& relative, const QByteArray& bytes)
    {
        const QString path = Data(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray ReadFile(const QString& relative) const
    {
        QFile file(Data(relative));
        // A file that cannot be opened reads as "<missing>", so an expectation of any real content
        // fails visibly.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Every folder ("name/") and file below data/content, by python's os.walk.
    QStringList Walk() const
    {
        // Output paths are relative to data/content, folders carry a trailing '/', and the list is
        // sorted and UTF-8 encoded so that Chinese names compare; for example a folder 腹部 inside
        // CT appears as "CT/腹部/".
        static const char* const kScript =
            "import os, sys\n"
            "root = sys.argv[1]\n"
            "out = []\n"
            "for folder, folders, files in os.walk(root):\n"
            "    rel = os.path.relpath(folder, root)\n"
            "    out += [os.path.normpath(os.path.join(rel, d)) + '/' for d in folders]\n"
            "    out += [os.path.normpath(os.path.join(rel, f)) for f in files]\n"
            "sys.stdout.buffer.write('\\n'.join(sorted(out)).encode('utf-8'))\n";
        QProcess walk;
        walk.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kScript),
                                                       Data(QStringLiteral("content"))});
        // A timeout or a failed run gives a single marker entry that no expected list can match.
        if (!walk.waitForFinished(30000) || walk.exitCode() != 0)
            return {QStringLiteral("<walk failed>")};
        return QString::fromUtf8(walk.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    void AddRoots()
    {
        library->AddRoot(kTemplateRoot, QStringLiteral("CT(计算机断层扫描)"), LibraryTree::kTemplateRoot);
        library->AddRoot(kReportRoot, QStringLiteral("标准报告模板库"), LibraryTree::kReportRoot);
    }

    const LibraryTree::Node& NodeOf(int id) const
    {
        // Looking up an unknown id yields this empty node, so Child and ChildTexts see no children
        // and Child returns 0.
        static const LibraryTree::Node kNone;
        const LibraryTree::Node* node = library->Tree().Find(id);
        return node ? *node : kNone;
    }
    int Root(int n) const { return library->Tree().NodeAt(n); }
    // The child of a node by its text, 0 for none.
    int Child(int id, const QString& text) const
    {
        for (int child : NodeOf(id).children)
            if (NodeOf(child).text == text)
                return child;
        return 0;
    }
    QStringList ChildTexts(int id) const
    {
        QStringList texts;
        for (int child : NodeOf(id).children)
            texts << NodeOf(child).text + ':' + QString::number(NodeOf(child).image);
        return texts;
    }
    // Clicks a path of texts from a root, returning the last node.
    int ClickPath(int root, const QStringList& texts)
    {
        // A root without children is clicked once so that its folder is read; clicking a root that
        // already has children would toggle it instead.
        int at = root;
        if (!library->Tree().HasChildren(at))
            library->NodeClick(at);
        for (const QString& text : texts) {
            at = Child(at, text);
            if (!at)
                return 0;
            // Each click reads the child's folder or opens its entry, and makes it the selected
            // node that the menu actions act on.
            library->NodeClick(at);
        }
        return at;
    }

    QTemporaryDir m_folder;
    QString program;
    CLarderCtrl larder;
    ILarderCtrl& record{larder};
    RecordEventLog recordEvents;
    std::unique_ptr<RecordEventsConnection> recordConnection;
    CReportContentCtrl contentControl;
    FoliumContentAdapter content{contentControl};
    RecordingLibraryView view;
    RecordingWritePages pages;
    platform::RecordingMessageBox boxes;
    std::unique_ptr<platform::ScopedMessageBox> scoped;
    // Made once the program folder is known (SetUp runs after the members).
    std::unique_ptr<TemplateLibrary> library = MakeLibrary();

private:
    std::unique_ptr<TemplateLibrary> MakeLibrary()
    {
        // m_folder is declared before library, so its path already exists when this member
        // initialiser runs; record and content are passed as pointers to this fixture's own
        // members.
        return std::make_unique<TemplateLibrary>(m_folder.path(), view, pages, &record, &content);
    }
};
