#pragma once

// A frame: a panel of controls designed once and placed on a form (here a
// page), filling its parent. Its fields are placed by position, a label
// beside each edit.

#include <QWidget>

#include "platform/base/Exception.h"

class QLabel;

namespace platform::ui {

class TEdit;

class TFrame : public QWidget {
public:
    explicit TFrame(QWidget* parent = nullptr);

    // Places the frame into parent so that it fills it and follows its size.
    void FillParent(QWidget* parent);

    // A label whose accelerator (after "&") moves the focus to buddy, if given.
    static QLabel* PlaceLabel(QWidget* parent, const AnsiString& caption, int left, int top, QWidget* buddy = nullptr);
    static TEdit* PlaceEdit(QWidget* parent, const char* name, int left, int top, int width, bool readOnly = false);
};

}  // namespace platform::ui
