#pragma once

// Published properties: what the component text form writes and reads of an
// object. Each class describes its properties once, in declaration order;
// the writer and the reader find the description by the object's dynamic
// class.
//
// Describing a class (once, before its objects are written or read; calling
// Describe<T>() again starts the description of T afresh):
//
//     shared::Describe<TPrjPicture>()
//         .Text("TextId", &TPrjPicture::TextId, &TPrjPicture::SetTextId)
//         .Integer("NumberId", &TPrjPicture::NumberId, &TPrjPicture::SetNumberId)
//         .Enumeration("CompressMethod", {"cpmNone", "cpmRLE", "cpmLZW"},
//                      &TPrjPicture::CompressMethod, &TPrjPicture::SetCompressMethod)
//         .Boolean("Visible", &TItem::Visible)          // a plain field: read and written directly
//         .Integer("SourceId", &TItem::SourceId, &TItem::SetSourceId).Default(-1)
//         .Object("Picture", &TPrjPicture::Picture)     // a sub-object or a collection
//         .Integer("Tag", &TItem::Tag).NotStored();
//
//     shared::Describe<platform::TPicture>()
//         .Defined("Data", WritePictureData, ReadPictureData);
//
// - An accessor is a const member function, a data member or any callable
//   taking `const T&`; a setter is a member function, a data member (the
//   property is then written straight into the field) or a callable taking
//   `T&` and the value. A property described without a setter is read-only.
// - Integer properties may have any integral type; one narrower than 32 bits
//   receives the low bits of what the file holds. Enumeration properties take
//   any enum (or integral) type whose values are 0, 1, 2, ... in the order of
//   the names.
// - Default(v) gives the last property a declared default: the writer leaves
//   it out while it holds v. NotStored() keeps it out of the file entirely.
// - Object(...) of an object that is a platform::TCollection writes the
//   collection's own properties with the property's name in front
//   ("Strings.NumberIdBase") and then its items; a collection's item class is
//   described like any other class.
// - Defined(name, write, read): a value the object writes after its declared
//   properties and reads back by name. `write` returns the value or nothing
//   to leave it out; `read` takes the value as read and raises
//   shared::InvalidPropertyValue() for a value of the wrong kind. A string
//   reaches `read` joined into one 8-bit piece; a set, list or collection
//   never reaches it (the reader refuses them as values of the wrong kind).
// - A class that derives from platform::TComponent starts with the
//   component's own properties (Name, never stored; Tag, default 0; the
//   defined Left and Top). Other base classes are named with Inherits<B>().
// - A class without a description has no properties.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "platform/base/Classes.h"
#include "shared/uTextValue.h"

namespace shared {

enum class TPropKind { Integer, Boolean, Enumeration, Text, Object };

struct TPropInfo {
    std::string Name;
    TPropKind Kind = TPropKind::Integer;
    std::optional<int64_t> Default;
    bool Stored = true;
    bool Writable = true;
    std::vector<std::string> ValueNames;  // Boolean and enumeration: the name of each ordinal
    std::function<int64_t(const platform::TPersistent&)> GetOrdinal;
    std::function<void(platform::TPersistent&, int64_t)> SetOrdinal;
    std::function<AnsiString(const platform::TPersistent&)> GetText;
    std::function<void(platform::TPersistent&, const AnsiString&)> SetText;
    std::function<platform::TPersistent*(const platform::TPersistent&)> GetObject;
};

struct TDefinedProp {
    std::string Name;
    std::function<std::optional<TTextValue>(const platform::TPersistent&)> Write;
    std::function<void(platform::TPersistent&, const TTextValue&)> Read;
};

class TClassInfo {
public:
    const TClassInfo* Parent = nullptr;
    std::vector<TPropInfo> Properties;    // this class's own, in declaration order
    std::vector<TDefinedProp> Defined;    // this class's own

    // Every property, the base classes' first.
    std::vector<const TPropInfo*> AllProperties() const;
    std::vector<const TDefinedProp*> AllDefined() const;
    // Found ignoring the case of the ASCII letters, the most derived class first.
    const TPropInfo* FindProperty(const std::string& name) const;
    const TDefinedProp* FindDefined(const std::string& name) const;
};

// The description of the object's dynamic class, or nullptr when it has none.
const TClassInfo* ClassInfoOf(const platform::TPersistent& object);

// The message every wrong kind of value fails with: "Invalid property value".
[[noreturn]] void InvalidPropertyValue();

namespace detail {
// The entry of a class, made empty when it had none.
TClassInfo& ClassInfoFor(std::type_index type);
// The entry emptied for a new description (its place stays, so classes
// that inherit from it keep pointing at it).
TClassInfo& StartDescription(std::type_index type);

template <class T, class Getter>
decltype(auto) Get(const Getter& getter, const T& object) {
    return std::invoke(getter, object);
}

template <class T, class Setter, class V>
void Set(const Setter& setter, T& object, V&& value) {
    if constexpr (std::is_member_object_pointer_v<Setter>)
        object.*setter = std::forward<V>(value);
    else
        std::invoke(setter, object, std::forward<V>(value));
}
}  // namespace detail

template <class T>
class TClassDescription {
public:
    explicit TClassDescription(TClassInfo& info) : FInfo(info) {}

    template <class Getter, class Setter>
    TClassDescription& Integer(const std::string& name, Getter getter, Setter setter) {
        return Ordinal(name, TPropKind::Integer, {}, getter, setter, true);
    }
    template <class Getter>
    TClassDescription& Integer(const std::string& name, Getter getter) {
        return Ordinal(name, TPropKind::Integer, {}, getter, FieldOrNothing(getter), true);
    }
    template <class Getter, class Setter>
    TClassDescription& Boolean(const std::string& name, Getter getter, Setter setter) {
        return Ordinal(name, TPropKind::Boolean, {"False", "True"}, getter, setter, true);
    }
    template <class Getter>
    TClassDescription& Boolean(const std::string& name, Getter getter) {
        return Ordinal(name, TPropKind::Boolean, {"False", "True"}, getter, FieldOrNothing(getter), true);
    }
    template <class Getter, class Setter>
    TClassDescription& Enumeration(const std::string& name, std::initializer_list<const char*> names,
                                   Getter getter, Setter setter) {
        return Ordinal(name, TPropKind::Enumeration, {names.begin(), names.end()}, getter, setter, true);
    }
    template <class Getter>
    TClassDescription& Enumeration(const std::string& name, std::initializer_list<const char*> names,
                                   Getter getter) {
        return Ordinal(name, TPropKind::Enumeration, {names.begin(), names.end()}, getter,
                       FieldOrNothing(getter), true);
    }
    template <class Getter, class Setter>
    TClassDescription& Text(const std::string& name, Getter getter, Setter setter) {
        return TextProp(name, getter, setter, true);
    }
    template <class Getter>
    TClassDescription& Text(const std::string& name, Getter getter) {
        return TextProp(name, getter, FieldOrNothing(getter), true);
    }
    template <class Getter>
    TClassDescription& Object(const std::string& name, Getter getter) {
        TPropInfo prop;
        prop.Name = name;
        prop.Kind = TPropKind::Object;
        prop.GetObject = [getter](const platform::TPersistent& o) -> platform::TPersistent* {
            return detail::Get(getter, static_cast<const T&>(o));
        };
        FInfo.Properties.push_back(std::move(prop));
        return *this;
    }

    TClassDescription& Default(int64_t value) {
        Last().Default = value;
        return *this;
    }
    TClassDescription& NotStored() {
        Last().Stored = false;
        return *this;
    }

    template <class Write, class Read>
    TClassDescription& Defined(const std::string& name, Write write, Read read) {
        TDefinedProp prop;
        prop.Name = name;
        prop.Write = [write](const platform::TPersistent& o) -> std::optional<TTextValue> {
            return std::invoke(write, static_cast<const T&>(o));
        };
        prop.Read = [read](platform::TPersistent& o, const TTextValue& v) {
            std::invoke(read, static_cast<T&>(o), v);
        };
        FInfo.Defined.push_back(std::move(prop));
        return *this;
    }

    template <class Base>
    TClassDescription& Inherits() {
        static_assert(std::is_base_of_v<Base, T> && !std::is_same_v<Base, T>);
        FInfo.Parent = &detail::ClassInfoFor(typeid(Base));
        return *this;
    }

private:
    // A data member is written straight into; any other accessor alone makes
    // the property read-only.
    template <class Getter>
    static auto FieldOrNothing(Getter getter) {
        if constexpr (std::is_member_object_pointer_v<Getter>)
            return getter;
        else
            return nullptr;
    }

    TPropInfo& Last() {
        platform::Assert(!FInfo.Properties.empty(), "no property to qualify");
        return FInfo.Properties.back();
    }

    template <class Getter, class Setter>
    TClassDescription& Ordinal(const std::string& name, TPropKind kind, std::vector<std::string> names,
                               Getter getter, Setter setter, bool writable) {
        using V = std::remove_cvref_t<decltype(detail::Get(getter, std::declval<const T&>()))>;
        static_assert(std::is_integral_v<V> || std::is_enum_v<V>, "an ordinal property needs an ordinal type");
        TPropInfo prop;
        prop.Name = name;
        prop.Kind = kind;
        prop.ValueNames = std::move(names);
        prop.Writable = !std::is_same_v<Setter, std::nullptr_t>;
        prop.GetOrdinal = [getter](const platform::TPersistent& o) -> int64_t {
            return static_cast<int64_t>(detail::Get(getter, static_cast<const T&>(o)));
        };
        if constexpr (!std::is_same_v<Setter, std::nullptr_t>)
            prop.SetOrdinal = [setter](platform::TPersistent& o, int64_t value) {
                detail::Set(setter, static_cast<T&>(o), static_cast<V>(value));
            };
        FInfo.Properties.push_back(std::move(prop));
        return *this;
    }

    template <class Getter, class Setter>
    TClassDescription& TextProp(const std::string& name, Getter getter, Setter setter, bool) {
        TPropInfo prop;
        prop.Name = name;
        prop.Kind = TPropKind::Text;
        prop.Writable = !std::is_same_v<Setter, std::nullptr_t>;
        prop.GetText = [getter](const platform::TPersistent& o) -> AnsiString {
            return detail::Get(getter, static_cast<const T&>(o));
        };
        if constexpr (!std::is_same_v<Setter, std::nullptr_t>)
            prop.SetText = [setter](platform::TPersistent& o, const AnsiString& value) {
                detail::Set(setter, static_cast<T&>(o), value);
            };
        FInfo.Properties.push_back(std::move(prop));
        return *this;
    }

    TClassInfo& FInfo;
};

// Starts (or restarts) the description of class T.
template <class T>
TClassDescription<T> Describe() {
    static_assert(std::is_base_of_v<platform::TPersistent, T>);
    TClassInfo& info = detail::StartDescription(typeid(T));
    if constexpr (std::is_base_of_v<platform::TComponent, T> && !std::is_same_v<platform::TComponent, T>)
        info.Parent = &detail::ClassInfoFor(typeid(platform::TComponent));
    return TClassDescription<T>(info);
}

}  // namespace shared
