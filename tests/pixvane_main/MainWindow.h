#pragma once

// The bitmap tool's window as the tests drive it: commands run as a user
// runs them (only while enabled), every question answered from a script.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "pixvane/src/fmePicture.h"
#include "pixvane/src/fmeProject.h"
#include "pixvane/src/fmeSection.h"
#include "pixvane/src/frmMain.h"
#include "platform/base/Dialogs.h"
#include "platform/ui/Actions.h"
#include "platform/ui/Edit.h"
#include "platform/ui/TreeView.h"
#include "tests/support/BmpFiles.h"
#include "tests/support/TempDir.h"

namespace pixvane::test {

using platform::AnsiString;
using platform::ui::TAction;
using platform::ui::TTreeNode;

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest() {
        form.show();
        QApplication::setActiveWindow(&form);
    }

    // Runs the command as the menu or the tool bar does; false when it is disabled.
    bool Run(TAction* action) {
        platform::ui::UpdateAllActions();
        if (!action->isEnabled())
            return false;
        action->trigger();
        return true;
    }
    bool Enabled(TAction* action) {
        platform::ui::UpdateAllActions();
        return action->isEnabled();
    }

    // The texts of the error boxes shown so far.
    std::vector<AnsiString> Errors() const {
        std::vector<AnsiString> texts;
        for (const auto& m : dialogs.messages)
            if (m.kind == platform::TMsgDlgType::mtError)
                texts.push_back(m.text);
        return texts;
    }
    // The next error box is answered (with OK).
    void ExpectError() { dialogs.messageAnswers.push_back(platform::mrOk); }

    // A new project holding new sections, one of them selected at the end.
    void NewProjectWithSections(int count) {
        Run(form.actNewProject);
        for (int i = 0; i < count; ++i)
            Run(form.actNewSection);
    }
    // An 8-bit bitmap file in the temporary folder.
    std::string Bitmap(const std::string& name, int32_t width = 4, int32_t height = 2, uint8_t first = 0) {
        const std::string file = dir.File(name);
        testsupport::WriteAll(file, testbmp::EightBit(width, height, first));
        return file;
    }
    // Imports files into the current section through the file dialog.
    void Import(const std::vector<std::string>& files) {
        dialogs.fileAnswers.push_back(files);
        Run(form.actNewBitmap);
    }

    TTreeNode* Root() const { return form.ProjectTree->GetFirstNode(); }
    TTreeNode* Child(TTreeNode* node, int index) const {
        TTreeNode* child = node->GetFirstChild();
        for (int i = 0; i < index && child; ++i)
            child = child->GetNextSibling();
        return child;
    }
    // The tree as texts: one line per node, indented by level.
    std::string TreeText() const {
        std::string text;
        for (TTreeNode* root = Root(); root; root = root->GetNextSibling())
            AddText(text, root, 0);
        return text;
    }
    // Every node is bound to the item at its position in the model.
    void ExpectTreeMatchesModel() const {
        TProject* project = form.Project();
        ASSERT_NE(project, nullptr);
        ASSERT_EQ(form.ProjectTree->GetFirstNode()->GetNextSibling(), nullptr);
        TTreeNode* root = Root();
        EXPECT_EQ(root->Data(), project);
        ASSERT_EQ(root->Count(), project->Sections()->Count());
        for (int i = 0; i < project->Sections()->Count(); ++i) {
            TPrjSection* section = project->Sections()->Items(i);
            TTreeNode* node = Child(root, i);
            EXPECT_EQ(node->Data(), section);
            EXPECT_EQ(node->Text(), section->GetDisplayName());
            ASSERT_EQ(node->Count(), section->Pictures()->Count());
            for (int j = 0; j < section->Pictures()->Count(); ++j) {
                EXPECT_EQ(Child(node, j)->Data(), section->Pictures()->Items(j));
                EXPECT_EQ(Child(node, j)->Text(), section->Pictures()->Items(j)->GetDisplayName());
            }
        }
    }

    // Replaces an edit's text as typed.
    static void Retype(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        edit->del();
        QTest::keyClicks(edit, text);
    }

    platform::TScriptedDialogs dialogs;
    testsupport::TempDir dir;
    TMainForm form;

private:
    static void AddText(std::string& text, TTreeNode* node, int level) {
        text += std::string(2 * static_cast<size_t>(level), ' ') + node->Text() + "\n";
        for (TTreeNode* child = node->GetFirstChild(); child; child = child->GetNextSibling())
            AddText(text, child, level + 1);
    }
};

}  // namespace pixvane::test
