#pragma once
// The registration desk's part of the main window: the patient group
// ("病人基本信息", 1000-1010 with ">" 1040 and "<" 1041), the request group
// ("申请信息", 1011-1020, the request time 1044, ">" 1042 and "<" 1043), the
// command buttons 1026-1031 and 1036, the display-only state radios 1032-1035
// and the dictionary group (1023, 1038, 1024). A thin face of RegistrationDesk:
// every user action goes to the desk and the pane then mirrors it; it runs the
// dictionary editor and the execution dialog. UI thread only.

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class DictQuickInputBox;
class RegistrationDesk;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class RegistrationDeskPane : public QWidget {
    Q_OBJECT
public:
    RegistrationDeskPane(RegistrationDesk& desk, QWidget* parent = nullptr);

    // The widget of a control id (fields, 1044, buttons, radios, 1023/1038/1024).
    QWidget* Control(int id) const;
    QLineEdit* Field(int id) const;
    QPushButton* Button(int id) const;
    QRadioButton* StateRadio(int id) const;
    DictQuickInputBox* QuickInputBox() const { return m_quick; }
    // The labels of the fields and groups, for checks of what is drawn.
    const std::vector<QWidget*>& Labels() const { return m_labels; }

    // Mirrors the desk: texts, read-only fields, buttons, radios, the quick
    // input list and the focus the desk asked for.
    void Refresh();

signals:
    void StatusChanged(const QString& text);
    void UserAdminRequested();
    void ShutDownRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildPatientGroup();
    QWidget* BuildRequestGroup();
    QWidget* BuildCommands();
    QWidget* BuildStateGroup();
    QLineEdit* AddField(int id);
    QPushButton* AddButton(int id, const QString& text, QWidget* parent);
    void Act(const std::function<void()>& action);
    void Execute();
    void AddPhrases();
    void ChooseLine(int line);

    RegistrationDesk& m_desk;
    std::map<int, QWidget*> m_controls;
    std::vector<QWidget*> m_labels;
    DictQuickInputBox* m_quick = nullptr;
    QPalette m_editablePalette;
    QPalette m_readOnlyPalette;
    bool m_refreshing = false;
    bool m_again = false;
};
