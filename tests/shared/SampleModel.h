/*
 * Declares the classes of the test model (a component with a checked count, a read-only value, an
 * owned sub-object and an owned typed collection) and DescribeSample, which registers their
 * properties with the description builder. The builder calls chain, and each Default or NotStored
 * qualifies the property registered just before it. DescribeSample must run before a sample is
 * written or read; the text-form fixture calls it in SetUp.
 */
#pragma once

// A small model that uses every kind of property the text form knows, so
// that the form is tested apart from the project tools.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Classes.h"
#include "shared/uPropertyInfo.h"

namespace sample {

using platform::AnsiString;

// DescribeSample names these in the same order for the Shape enumeration, so adding or moving an
// enumerator needs the same change there.
enum TShape { shCircle, shSquare, shTriangle };

// A sub-object without a line of its own: its properties go out as Inner.X.
class TInner : public platform::TPersistent {
public:
    std::string ClassName() const override { return "TInner"; }
    AnsiString Note;
    std::optional<std::vector<uint8_t>> Data;  // a defined binary value, absent when empty
};

class TSampleItem : public platform::TCollectionItem {
public:
    using platform::TCollectionItem::TCollectionItem;
    std::string ClassName() const override { return "TSampleItem"; }
    AnsiString Label;
    int32_t Value = 0;
};

class TSampleItems : public platform::TTypedCollection<TSampleItem> {
public:
    std::string ClassName() const override { return "TSampleItems"; }
    // Base is described without a default, so even a fresh collection writes Items.Base = 1.
    int32_t Base = 1;
};

class TSample : public platform::TComponent {
public:
    std::string ClassName() const override { return "TSample"; }

    int32_t Count() const { return FCount; }
    void SetCount(int32_t value) {
        // A negative count raises here before the field changes; a read reports it as "Error
        // reading TSample.Count: Negative count" and leaves the old count.
        if (value < 0)
            throw platform::Exception("Negative count");
        FCount = value;
    }
    // Described with no setter and as NotStored: it is never written, and reading it fails as
    // read-only.
    int32_t Fixed() const { return 7; }  // read-only

    uint8_t Small = 0;
    bool Flag = false;
    TShape Shape = shCircle;
    AnsiString Caption;
    TInner* Inner() const { return const_cast<TInner*>(&FInner); }
    TSampleItems* Items() const { return const_cast<TSampleItems*>(&FItems); }
    // Always null, so the described Missing object writes nothing, and a path through it such as
    // Missing.Note is read as an invalid path.
    TInner* Missing() const { return nullptr; }

private:
    int32_t FCount = 0;
    TInner FInner;
    TSampleItems FItems;
};

inline void DescribeSample() {
    shared::Describe<TInner>()
        .Text("Note", &TInner::Note)
        .Defined(
            "Data",
            [](const TInner& inner) -> std::optional<shared::TTextValue> {
                // Absent data writes no Data line, while an empty vector is still defined and
                // writes {}.
                if (!inner.Data)
                    return std::nullopt;
                return shared::TTextValue::OfBinary(*inner.Data);
            },
            [](TInner& inner, const shared::TTextValue& value) {
                // Any other kind of value, such as a quoted text, is refused as an invalid
                // property value.
                if (value.Kind != shared::TValueKind::Binary)
                    shared::InvalidPropertyValue();
                inner.Data = value.Bytes;
            });
    shared::Describe<TSampleItem>()
        .Text("Label", &TSampleItem::Label)
        .Integer("Value", &TSampleItem::Value)
        .Default(0);
    shared::Describe<TSampleItems>().Integer("Base", &TSampleItems::Base);
    shared::Describe<TSample>()
        .Integer("Count", &TSample::Count, &TSample::SetCount)
        .Integer("Small", &TSample::Small)
        .Default(0)
        .Boolean("Flag", &TSample::Flag)
        .Default(false)
        .Enumeration("Shape", {"shCircle", "shSquare", "shTriangle"}, &TSample::Shape)
        .Text("Caption", &TSample::Caption)
        .Integer("Fixed", &TSample::Fixed)
        .NotStored()
        .Object("Inner", &TSample::Inner)
        .Object("Items", &TSample::Items)
        .Object("Missing", &TSample::Missing);
}

}  // namespace sample
