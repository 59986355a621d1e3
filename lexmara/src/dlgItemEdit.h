#pragma once

// The item editor: one string of the project at a time, its identifiers and
// fixed flag, its text in the edited language and, for reference, in a
// second language; the up-down control steps through the strings.

#include "platform/ui/Forms.h"
#include "platform/ui/Memo.h"
#include "uProject.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace platform::ui {
class TUpDown;
enum class TUpDownDirection;
}  // namespace platform::ui

namespace lexmara {

class TItemEditDialog : public platform::ui::TModalDialog {
public:
    explicit TItemEditDialog(QWidget* parent = nullptr);

    // Edits the string at the index; stores the dialog's values when it is closed with OK.
    void Execute(TResProject* project, int index);

    QGroupBox* gbProperties;
    QLabel* lblTextId;
    QLineEdit* edTextId;
    QLabel* lblNumberId;
    QLineEdit* edNumberId;
    QCheckBox* chbFixedId;
    QCheckBox* chbStandard;
    QComboBox* cbReadWrite;
    platform::ui::TMemo* mmReadWrite;
    QComboBox* cbReadOnly;
    platform::ui::TMemo* mmReadOnly;
    QLabel* lblIndex;
    platform::ui::TUpDown* UpDown;
    QPushButton* btnApply;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    const AnsiString& ReadWriteLangId() const { return FReadWriteLangId; }
    const AnsiString& ReadOnlyLangId() const { return FReadOnlyLangId; }

protected:
    void FormShow() override;

private:
    bool ValidateInput();
    void FillLanguageCombos();
    void ShowItem();
    void ApplyChanges();
    TResStringItem* CurrentItem() const;
    TResLanguageItem* SelectedLanguage(QComboBox* box) const;
    void ShowTranslation(QComboBox* box, platform::ui::TMemo* memo);

    void UpDownChangingEx(bool& allowChange, int newValue, platform::ui::TUpDownDirection direction);
    void btnApplyClick();
    void cbReadWriteChange();
    void cbReadOnlyChange();

    TResProject* FProject = nullptr;
    int FIndex = 0;
    AnsiString FReadWriteLangId;
    AnsiString FReadOnlyLangId;
};

}  // namespace lexmara
