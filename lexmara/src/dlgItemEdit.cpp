/*
 * Edits one string of a project at a time: its text and number identifiers, its fixed flag, its
 * translation in a chosen language and, read-only, its translation in a second language. Execute
 * stores the project and index, fills both language combos, shows the item and, on OK, writes the
 * controls back through ApplyChanges. The up-down control and Apply validate first and then store,
 * and stepping also moves FIndex and reshows. The two remembered language IDs outlive a run, so
 * the next run picks the same languages again when the project has them.
 */
#include "dlgItemEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/base/Dialogs.h"
#include "platform/base/SysUtils.h"
#include "platform/ui/Application.h"
#include "platform/ui/CodePageInput.h"
#include "platform/ui/Strings.h"
#include "platform/ui/UpDown.h"

namespace lexmara {

using namespace platform;
using namespace platform::ui;

namespace {

// The edits and memos show the strings in Verdana, as the texts are meant to look.
QFont TextFont(int pixelSize) {
    // The style hint lets font matching fall back to a sans-serif face when Verdana is not
    // installed.
    QFont font(QStringLiteral("Verdana"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

// True for an identifier of ASCII letters, digits and underscores that does not start with a
// digit; "_a1" passes, while "1a" and the empty string fail.
bool IsIdentifier(const AnsiString& text) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (text.empty() || !letter(text[0]))
        return false;
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

// Blanks and control characters (codes up to 32) off both ends.
AnsiString Trim(const AnsiString& text) {
    size_t first = 0;
    size_t last = text.size();
    // The unsigned cast stops bytes from 128 up, the code page's own letters, from reading as
    // negative and being trimmed. Example: "  Ab\t" gives "Ab", and an all-blank string gives an
    // empty one.
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

}  // namespace

TItemEditDialog::TItemEditDialog(QWidget* parent) : TModalDialog(parent) {
    setObjectName(QStringLiteral("ItemEditDialog"));
    SetCaption("Item Editor");
    setFont(DialogFont());
    SetClientSize(407, 422);

    gbProperties = new QGroupBox(QStringLiteral("Properties:"), this);
    lblTextId = new QLabel(QStringLiteral("Text ID:"), gbProperties);
    edTextId = new QLineEdit(gbProperties);
    lblNumberId = new QLabel(QStringLiteral("Number ID:"), gbProperties);
    edNumberId = new QLineEdit(gbProperties);
    chbFixedId = new QCheckBox(QStringLiteral("Fixed ID"), gbProperties);
    chbStandard = new QCheckBox(QStringLiteral("Standard"), gbProperties);
    // Hidden, yet ShowItem and ApplyChanges still read and write it, so the item's standard flag
    // passes through unchanged.
    chbStandard->setVisible(false);
    for (QLineEdit* edit : {edTextId, edNumberId}) {
        edit->setFont(TextFont(13));
        // OK stores what the edits hold as it is: they hold only what the code page can.
        TakeCodePageTextOnly(edit);
    }
    auto* properties = new QGridLayout(gbProperties);
    properties->addWidget(lblTextId, 0, 0);
    properties->addWidget(edTextId, 0, 1, 1, 2);
    properties->addWidget(lblNumberId, 1, 0);
    properties->addWidget(edNumberId, 1, 1);
    properties->addWidget(chbFixedId, 1, 2);
    properties->setColumnStretch(1, 1);
    properties->setColumnStretch(2, 1);

    cbReadWrite = new QComboBox(this);
    mmReadWrite = new TMemo(this);
    cbReadOnly = new QComboBox(this);
    mmReadOnly = new TMemo(this);
    for (TMemo* memo : {mmReadWrite, mmReadOnly}) {
        memo->setFont(TextFont(13));
        // Tab moves to the next control instead of entering a tab character.
        memo->setTabChangesFocus(true);
    }
    mmReadOnly->setReadOnly(true);
    // The read-only memo takes the button colour as its background, which sets it apart from the
    // editable one.
    QPalette buttonFace = mmReadOnly->palette();
    buttonFace.setColor(QPalette::Base, buttonFace.color(QPalette::Button));
    mmReadOnly->setPalette(buttonFace);

    lblIndex = new QLabel(this);
    lblIndex->setFont(TextFont(19));
    lblIndex->setAlignment(Qt::AlignCenter);
    lblIndex->setFixedSize(49, 25);
    UpDown = new TUpDown(this, Qt::Horizontal);
    UpDown->setFixedSize(34, 25);
    UpDown->SetRange(0, 100);
    btnApply = new QPushButton(QStringLiteral("Apply"), this);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* button : {btnApply, btnOk, btnCancel})
        button->setFixedSize(75, 25);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblIndex);
    bottom->addWidget(UpDown);
    bottom->addStretch(1);
    bottom->addWidget(btnApply);
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(8, 8, 8, 8);
    form->addWidget(gbProperties);
    form->addWidget(cbReadWrite);
    // Both memos stretch equally and share the height the other rows leave over.
    form->addWidget(mmReadWrite, 1);
    form->addWidget(cbReadOnly);
    form->addWidget(mmReadOnly, 1);
    form->addLayout(bottom);

    SetButtonResult(btnOk, mrOk);
    SetButtonResult(btnCancel, mrCancel);
    SetDefaultButton(btnOk);
    SetCancelButton(btnCancel);

    UpDown->SetOnChangingEx([this](bool& allow, int newValue, TUpDownDirection direction) {
        UpDownChangingEx(allow, newValue, direction);
    });
    OnEvent(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    // activated fires only on a user's choice, so the setCurrentIndex calls in FillLanguageCombos
    // do not run these handlers.
    OnEvent(cbReadWrite, &QComboBox::activated, this, [this] { cbReadWriteChange(); });
    OnEvent(cbReadOnly, &QComboBox::activated, this, [this] { cbReadOnlyChange(); });
}

void TItemEditDialog::Execute(TResProject* project, int index) {
    FProject = project;
    FIndex = index;
    UpDown->SetPosition(index);  // not modal yet: the step handler lets it pass
    // The combos are filled before ShowItem, which reads their chosen languages.
    FillLanguageCombos();
    ShowItem();
    // OK stores without ValidateInput: only the model's own checks apply.
    if (ShowModal() == mrOk)
        ApplyChanges();
}

// The item under FIndex; showing, validating and storing all go through it.
TResStringItem* TItemEditDialog::CurrentItem() const { return FProject->Strings()->Items(FIndex); }

TResLanguageItem* TItemEditDialog::SelectedLanguage(QComboBox* box) const {
    // The combos list the languages in project order, so the combo index is the language index.
    const int index = box->currentIndex();
    Assert(index >= 0 && index < FProject->Languages()->Count(), "the chosen language is in the project");
    return FProject->Languages()->Items(index);
}

bool TItemEditDialog::ValidateInput() {
    // The trimmed text is written back into the edit, so ApplyChanges stores it trimmed too: "
    // Title " becomes "Title".
    edTextId->setText(ToQString(Trim(ToAnsi(edTextId->text()))));
    const AnsiString textId = ToAnsi(edTextId->text());
    auto refuse = [](QLineEdit* field, const char* message) {
        field->setFocus();
        ShowError(message);
        return false;
    };
    // The checks run in this order and stop at the first failure, which takes the focus and shows
    // its message; the uniqueness checks are asked of the item being edited.
    if (!IsIdentifier(textId))
        return refuse(edTextId, "Invalid text identifier.");
    int32_t numberId = 0;
    if (!TryStrToInt(ToAnsi(edNumberId->text()), numberId))
        return refuse(edNumberId, "Invalid number identifier.");
    if (!CurrentItem()->IsUniqueTextId(textId))
        return refuse(edTextId, "Duplicate text identifier.");
    if (!CurrentItem()->IsUniqueNumberId(numberId))
        return refuse(edNumberId, "Duplicate string number ID");
    return true;
}

void TItemEditDialog::FillLanguageCombos() {
    cbReadWrite->clear();
    cbReadOnly->clear();
    TResLanguageList* languages = FProject->Languages();
    for (int i = 0; i < languages->Count(); ++i) {
        cbReadOnly->addItem(ToQString(languages->Items(i)->TextId()));
        cbReadWrite->addItem(ToQString(languages->Items(i)->TextId()));
    }
    // The remembered language, letter case counting; else the first one.
    auto select = [languages](QComboBox* box, AnsiString& remembered) {
        for (int i = 0; i < languages->Count(); ++i) {
            if (languages->Items(i)->TextId() == remembered) {
                box->setCurrentIndex(i);
                return;
            }
        }
        box->setCurrentIndex(0);
        remembered = languages->Items(0)->TextId();  // no languages: the list-index error
    };
    // A remembered name that is not found is replaced by the first language's, so later runs keep
    // that choice.
    select(cbReadWrite, FReadWriteLangId);
    select(cbReadOnly, FReadOnlyLangId);
}

void TItemEditDialog::ShowTranslation(QComboBox* box, TMemo* memo) {
    const TResStringConstItem* translation = CurrentItem()->StringConsts()->FindByLanguage(SelectedLanguage(box));
    // A language with no translation for this string shows an empty memo.
    memo->SetText(translation ? translation->Value() : AnsiString());
}

void TItemEditDialog::ShowItem() {
    // The label counts from one: the string at index 0 shows 1.
    lblIndex->setText(QString::number(FIndex + 1));
    const TResStringItem* item = CurrentItem();
    chbFixedId->setChecked(item->FixedId());
    chbStandard->setChecked(item->Standard());
    edTextId->setText(ToQString(item->TextId()));
    edNumberId->setText(QString::number(item->NumberId()));
    ShowTranslation(cbReadWrite, mmReadWrite);
    ShowTranslation(cbReadOnly, mmReadOnly);
}

void TItemEditDialog::ApplyChanges() {
    TResStringItem* item = CurrentItem();
    item->SetFixedId(chbFixedId->isChecked());
    item->SetStandard(chbStandard->isChecked());
    item->SetTextId(ToAnsi(edTextId->text()));
    item->SetNumberId(StrToInt(ToAnsi(edNumberId->text())));
    // Only the edited language's text is stored; the second memo is for reference.
    item->StringConsts()->SetTranslation(SelectedLanguage(cbReadWrite), mmReadWrite->Text());
}

void TItemEditDialog::UpDownChangingEx(bool& allowChange, int newValue, TUpDownDirection direction) {
    // Execute's SetPosition arrives here before the dialog is modal and only moves the control:
    // nothing is validated or stored.
    if (!InModal()) {
        allowChange = true;
        return;
    }
    // The control's range ends at 100; past the 101st string a step goes on
    // from the string shown (below that the two are the same).
    if (direction == TUpDownDirection::updUp)
        newValue = FIndex + 1;
    else if (direction == TUpDownDirection::updDown)
        newValue = FIndex - 1;
    // The range test comes first, so a step past either end is refused without a message: at the
    // first string, Down gives -1 and stops here.
    allowChange = newValue >= 0 && newValue < FProject->Strings()->Count() && ValidateInput();
    if (!allowChange)
        return;
    allowChange = false;  // until the string is stored
    // The shown string is stored before FIndex moves, so stepping loses nothing that was typed:
    // with FIndex 4, Up stores string 4 and then shows string 5.
    ApplyChanges();
    FIndex = newValue;
    ShowItem();
    allowChange = true;
}

void TItemEditDialog::btnApplyClick() {
    // Apply stores the string without closing, and the dialog stays on the same string.
    if (ValidateInput())
        ApplyChanges();
}

void TItemEditDialog::cbReadWriteChange() {
    // The choice is remembered by text ID so that the next run can find the same language again.
    FReadWriteLangId = SelectedLanguage(cbReadWrite)->TextId();
    ShowTranslation(cbReadWrite, mmReadWrite);
}

void TItemEditDialog::cbReadOnlyChange() {
    FReadOnlyLangId = SelectedLanguage(cbReadOnly)->TextId();
    ShowTranslation(cbReadOnly, mmReadOnly);
}

void TItemEditDialog::FormShow() {
    // A string that already has a text ID starts in the translation memo, and one with an empty ID
    // starts in the ID edit.
    if (!edTextId->text().isEmpty())
        mmReadWrite->setFocus();
    else
        edTextId->setFocus();
}

}  // namespace lexmara
