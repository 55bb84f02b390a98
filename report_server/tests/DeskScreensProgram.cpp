// Shows one window of the registration desk on the X display it is given (the
// desk with patient P1 looked up, the dictionary editor on the key CT, or the
// execution dialog of P1's first request) over a seeded database, has the outside
// tool xwd take the whole screen, and prints "RESULT {json}" with where the
// labels and fields are on the screen and which colours their backgrounds have.
//
// desk-key shows the desk in new-request mode with a 39-character examination
// class typed and its sub-class field focused (the quick input's caption is that
// class); execute-class the execution dialog of a request whose class has 40
// characters.
//
// usage: desk_screens desk|desk-key|editor|execute|execute-class FOLDER OUT.xwd   (run under Xvfb)
#include "platform/testsupport/SqliteCli.h"
#include "report_server/CDictEditorDlg.h"
#include "report_server/CExecuteRequestDlg.h"
#include "report_server/CRegistrationDlg.h"
#include "report_server/DictEditorModel.h"
#include "report_server/DictQuickInputBox.h"
#include "report_server/ElidedLabel.h"
#include "report_server/ExecuteRequestModel.h"
#include "report_server/RegistrationDesk.h"
#include "report_server/RegistrationDeskPane.h"
#include "report_server/database/ReportDatabase.h"
#include "report_server/ServerState.h"
#include "report_server/tests/DeskSeed.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStyle>

#include <cstdio>
#include <memory>

namespace {

// Gives the widget's whole rectangle in screen coordinates, its top-left mapped through
// mapToGlobal plus its own size; text only tags the entry for whoever reads the RESULT line.
QJsonObject Rect(QWidget* widget, const QString& text = {})
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return QJsonObject{{"text", text}, {"x", origin.x()}, {"y", origin.y()}, {"w", widget->width()},
                       {"h", widget->height()}};
}

// The rectangle of a label's drawn text, on the screen.
QJsonObject TextRect(QLabel* label, const QString& text)
{
    // Pads the font's bounding box of the text by 4 by 2 pixels, then places that box inside the
    // contents rect by the label's alignment and direction, so the rectangle covers the drawn text
    // rather than the whole label: a right-aligned label with contents rect starting at x 0 and
    // 100 wide, and text 30×14, gives a 34×16 box at x 66.
    const QSize size = label->fontMetrics().boundingRect(text).size() + QSize(4, 2);
    const QRect inside = QStyle::alignedRect(label->layoutDirection(), label->alignment(), size,
                                             label->contentsRect());
    // Only the box's corner is mapped to the screen; its width and height are kept from the
    // label-relative box.
    const QPoint origin = label->mapToGlobal(inside.topLeft());
    return QJsonObject{{"text", text}, {"x", origin.x()}, {"y", origin.y()}, {"w", inside.width()},
                       {"h", inside.height()}};
}

// Lets show, layout, focus and paint events run for ms milliseconds without entering app.exec;
// each processEvents call returns after at most 20 ms or as soon as nothing is pending, so the
// loop can spin and may overshoot ms by up to one call.
void Pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// QColor::name gives #rrggbb, so alpha is not in the output.
QString Colour(const QColor& colour)
{
    return colour.name();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The argument count is checked only after QApplication is built, because it takes its own
    // command-line options out of argc and argv first.
    if (argc != 4) {
        std::fprintf(stderr, "usage: desk_screens desk|desk-key|editor|execute|execute-class FOLDER OUT.xwd\n");
        return 2;
    }
    const QString mode = argv[1];
    const std::string folder = argv[2];
    const QString out = argv[3];

    // Each run makes the database and seeds it; a failed create or a nonzero sqlite3 exit ends
    // with 1 before any window exists.
    const std::string database = folder + "/server.mdb";
    if (!CreateReportDatabase(database).ok() ||
        test_support::RunSqlite(database, desk_test::kSeed).exitCode != 0) {
        std::fprintf(stderr, "cannot make %s\n", database.c_str());
        return 1;
    }
    // The settings subfolder is created before its path is handed to the store.
    std::filesystem::create_directories(folder + "/settings");
    ServerState state(folder, platform::SettingsStore(folder + "/settings"));
    state.ReadSettings();
    // A database that will not open ends the run with 1, printing the state's own problem text.
    if (!state.OpenDatabase().ok()) {
        std::fprintf(stderr, "%s\n", state.DatabaseProblem().c_str());
        return 1;
    }

    QJsonArray labels;
    QJsonObject result;
    std::unique_ptr<QWidget> window;
    // The models live at this outer scope because the dialogs are built on references to them;
    // window.reset() at the end destroys the dialog first, since these later-declared pointers
    // would otherwise be destroyed before window.
    std::unique_ptr<DictEditorModel> editorModel;
    std::unique_ptr<ExecuteRequestModel> executeModel;
    // Labels get the rectangle of their drawn text, buttons their whole widget; any other widget
    // is skipped without a record.
    auto addLabel = [&](QWidget* widget) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            labels.append(TextRect(label, label->text()));
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            labels.append(Rect(button, button->text()));
    };
    auto fieldInfo = [&](QLineEdit* edit) {
        QJsonObject rect = Rect(edit, edit->text());
        rect["readOnly"] = edit->isReadOnly();
        // Base is the palette role a line edit fills its background with, so read-only and
        // editable fields can be told apart by colour.
        rect["base"] = Colour(edit->palette().color(QPalette::Base));
        return rect;
    };

    const std::string longClass(40, 'K');
    // The class is changed through the sqlite3 command line after the state opened the database
    // but before the execute model opens request 000000001_05, so that model reads the
    // 40-character class.
    if (mode == "execute-class" &&
        test_support::RunSqlite(database, "UPDATE master_index SET exam_class = '" + longClass +
                                                   "' WHERE exam_no = '000000001_05';")
                .exitCode != 0)
        return 1;
    // x is relative to the widget's parent, not the screen.
    auto widthInfo = [](QWidget* widget) { return QJsonObject{{"w", widget->width()}, {"x", widget->x()}}; };

    if (mode == "desk-key") {
        auto dialog = std::make_unique<CRegistrationDlg>(state);
        dialog->move(0, 0);
        dialog->show();
        dialog->activateWindow();
        RegistrationDeskPane* pane = dialog->DeskPane();
        // The width is taken once before typing so it can be compared with the width after the
        // long class is entered.
        Pump(200);
        result["widthBefore"] = dialog->width();
        pane->Field(1000)->setFocus();
        pane->Field(1000)->insert("P1");
        qobject_cast<QPushButton*>(pane->Control(1026))->click();  // new-request mode
        Pump(100);
        pane->Field(1012)->setFocus();
        pane->Field(1012)->insert(QString(39, QChar(0x68C0)));  // 39 × 检
        pane->Field(1013)->setFocus();  // its key is the class typed
        // The pause lets the focus change rebuild the quick input before its caption and the
        // dialog's width are read.
        Pump(300);
        result["width"] = dialog->width();
        result["minimumWidth"] = dialog->minimumSizeHint().width();
        // If the caption is not an ElidedLabel, both caption entries are empty strings.
        auto* caption = qobject_cast<ElidedLabel*>(pane->QuickInputBox()->Caption());
        result["caption"] = caption ? caption->text() : QString();
        result["captionShown"] = caption ? caption->ShownText() : QString();
        result["field1002"] = widthInfo(pane->Field(1002));
        result["executeEnabled"] = pane->Control(1028)->isEnabled();
        addLabel(pane->Control(1031));
        window = std::move(dialog);
    } else if (mode == "desk") {
        auto dialog = std::make_unique<CRegistrationDlg>(state);
        dialog->move(0, 0);
        dialog->show();
        RegistrationDeskPane* pane = dialog->DeskPane();
        pane->Field(1000)->setFocus();
        pane->Field(1000)->insert("P1");  // typed: the desk looks the patient up
        // The pause lets the lookup of P1 fill the pane before any rectangle is measured.
        Pump(300);
        for (QWidget* label : pane->Labels())
            addLabel(label);
        for (int id : {1026, 1027, 1028, 1029, 1030, 1036, 1031, 1032, 1033, 1034, 1035})
            addLabel(pane->Control(id));
        QJsonObject fields;
        for (int id : {1000, 1002, 1003, 1011, 1012})
            fields[QString::number(id)] = fieldInfo(pane->Field(id));
        result["fields"] = fields;
        window = std::move(dialog);
    } else if (mode == "editor") {
        // Open's result is not checked here, unlike the execute model's.
        editorModel = std::make_unique<DictEditorModel>(state.Dictionary(), "CT");
        editorModel->Open();
        auto dialog = std::make_unique<CDictEditorDlg>(*editorModel);
        dialog->move(0, 0);
        dialog->show();
        dialog->activateWindow();
        Pump(300);
        // As it opens: no line chosen, nothing to delete.
        result["selectedAtOpen"] = int(dialog->List()->selectedItems().size());
        result["deleteAtOpen"] = dialog->DeleteButton()->isEnabled();
        // The pause after setText lets the list and buttons update before they are measured.
        dialog->Edit()->setText(QStringLiteral("三维重建"));
        Pump(300);
        addLabel(dialog->KeyText());
        addLabel(dialog->AddButton());
        addLabel(dialog->DeleteButton());
        QListWidget* list = dialog->List();
        for (int row = 0; row < list->count(); ++row) {
            QRect item = list->visualItemRect(list->item(row));
            QPoint origin = list->viewport()->mapToGlobal(item.topLeft());
            labels.append(QJsonObject{{"text", list->item(row)->text()}, {"x", origin.x()}, {"y", origin.y()},
                                      {"w", std::min(item.width(), 60)}, {"h", item.height()}});
        }
        result["fields"] = QJsonObject{{"1000", fieldInfo(dialog->Edit())}};
        window = std::move(dialog);
    } else if (mode == "execute" || mode == "execute-class") {
        executeModel = std::make_unique<ExecuteRequestModel>(state.Requests(), state.Dictionary(), "000000001_05");
        // A request that cannot be opened ends the run with 1 before any dialog exists.
        if (!executeModel->Open())
            return 1;
        auto dialog = std::make_unique<CExecuteRequestDlg>(*executeModel);
        dialog->move(0, 0);
        dialog->show();
        dialog->activateWindow();
        Pump(200);
        dialog->DepartmentEdit()->setFocus();  // its phrases show beside it
        Pump(300);
        // findChildren searches all descendants; empty labels and the status line are left out.
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (!label->text().isEmpty() && label != dialog->StatusLine())
                addLabel(label);
        addLabel(dialog->OkButton());
        result["fields"] = QJsonObject{{"1020", fieldInfo(dialog->ClassEdit())},
                                       {"1021", fieldInfo(dialog->NumberEdit())}};
        result["field1021"] = widthInfo(dialog->NumberEdit());
        result["field1022"] = widthInfo(dialog->DepartmentEdit());
        // The label is found by object name; if none has that name, neither number entry appears
        // in the result.
        if (auto* label = dialog->findChild<ElidedLabel*>(QStringLiteral("id1046"))) {
            result["numberLabel"] = label->text();
            result["numberLabelShown"] = label->ShownText();
        }
        window = std::move(dialog);
    } else {
        std::fprintf(stderr, "unknown window %s\n", argv[1]);
        return 2;
    }
    // Raising and a last half-second pause put the window on top and painted before the screen is
    // grabbed.
    window->raise();
    Pump(500);

    QProcess xwd;
    // -root takes the whole screen; a timeout after 20 seconds, a failed start or a nonzero exit
    // prints xwd's stderr and ends with 1.
    xwd.start("xwd", {"-root", "-silent", "-out", out});
    if (!xwd.waitForFinished(20000) || xwd.exitCode() != 0) {
        std::fprintf(stderr, "xwd failed: %s\n", xwd.readAllStandardError().constData());
        return 1;
    }
    result["title"] = window->windowTitle();
    result["labels"] = labels;
    // The whole result is one compact JSON line after the RESULT prefix, so a reader can find it
    // among other output.
    std::printf("RESULT %s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    // Flushing makes sure the line is written even when stdout is a buffered pipe.
    std::fflush(stdout);
    window.reset();
    return 0;
}
