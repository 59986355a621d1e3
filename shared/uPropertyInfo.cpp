/*
 * Keeps each class's property description in one process-wide registry, keyed by dynamic type, and
 * provides the lookups that walk a description's Parent chain. The registry is built on first use
 * with the component's entry already described, so component classes described later can point
 * their Parent at it. Each entry sits behind its own unique_ptr, so references handed out stay
 * valid as the map grows, and StartDescription empties an entry in place rather than replacing it.
 * Name lookups ignore ASCII case and search the most derived class first.
 */
#include "shared/uPropertyInfo.h"

#include <mutex>
#include <unordered_map>

#include "platform/base/SysUtils.h"

namespace shared {
namespace {

// The design position of a component: read so that files which carry one
// load, never kept (the tools place no component) and so never written.
void ReadDesignPosition(platform::TComponent&, const TTextValue& value) {
    // Any integer within 32-bit range is accepted and dropped. Another kind of value, or an
    // integer such as 2^31, fails with InvalidPropertyValue.
    if (value.Kind != TValueKind::Integer || value.Integer < INT32_MIN || value.Integer > INT32_MAX)
        InvalidPropertyValue();
}

// The writer puts a component's name into its object line, where only an
// identifier reads back.
void SetComponentName(platform::TComponent& component, const AnsiString& name) {
    // A name must start with a letter or underscore and continue with letters, digits or
    // underscores: "a1" passes, while "1a" and "a-b" throw. The empty name is accepted and set.
    bool valid = !name.empty();
    for (size_t i = 0; i < name.size() && valid; ++i) {
        const char c = name[i];
        valid = c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (i > 0 && c >= '0' && c <= '9');
    }
    if (!valid && !name.empty())
        throw platform::Exception("'" + name + "' is not a valid component name");
    component.SetName(name);
}

std::optional<TTextValue> NoDesignPosition(const platform::TComponent&) { return std::nullopt; }

class TRegistry {
public:
    TClassInfo& Entry(std::type_index type) {
        std::lock_guard<std::mutex> lock(FMutex);
        return EntryLocked(type);
    }
    const TClassInfo* Find(std::type_index type) {
        std::lock_guard<std::mutex> lock(FMutex);
        auto found = FEntries.find(type);
        return found == FEntries.end() ? nullptr : found->second.get();
    }

private:
    TClassInfo& EntryLocked(std::type_index type) {
        // operator[] adds a null pointer for a new type, which is filled at once. The pointer
        // keeps the entry's address fixed when the map rehashes.
        std::unique_ptr<TClassInfo>& entry = FEntries[type];
        if (!entry)
            entry = std::make_unique<TClassInfo>();
        return *entry;
    }

    std::mutex FMutex;
    std::unordered_map<std::type_index, std::unique_ptr<TClassInfo>> FEntries;
};

TRegistry& Registry() {
    // The lambda runs only once, even when the first calls are concurrent, as the language
    // guarantees for a local static. The registry it makes is never deleted.
    static TRegistry* registry = [] {
        auto* r = new TRegistry;
        TClassInfo& component = r->Entry(typeid(platform::TComponent));
        TClassDescription<platform::TComponent>(component)
            .Text("Name", &platform::TComponent::Name, SetComponentName)
            .NotStored()
            .Integer("Tag", &platform::TComponent::Tag, &platform::TComponent::SetTag)
            .Default(0)
            .Defined("Left", NoDesignPosition, ReadDesignPosition)
            .Defined("Top", NoDesignPosition, ReadDesignPosition);
        return r;
    }();
    return *registry;
}

}  // namespace

std::vector<const TPropInfo*> TClassInfo::AllProperties() const {
    // The recursion puts the base's properties first, so a chain from base A to derived B yields
    // A's properties and then B's.
    std::vector<const TPropInfo*> result = Parent ? Parent->AllProperties() : std::vector<const TPropInfo*>{};
    for (const TPropInfo& prop : Properties)
        result.push_back(&prop);
    return result;
}

std::vector<const TDefinedProp*> TClassInfo::AllDefined() const {
    std::vector<const TDefinedProp*> result = Parent ? Parent->AllDefined() : std::vector<const TDefinedProp*>{};
    for (const TDefinedProp& prop : Defined)
        result.push_back(&prop);
    return result;
}

const TPropInfo* TClassInfo::FindProperty(const std::string& name) const {
    // Searching the most derived class first lets a derived property hide a base property of the
    // same name.
    for (const TClassInfo* info = this; info; info = info->Parent)
        for (const TPropInfo& prop : info->Properties)
            if (platform::SameTextAscii(prop.Name, name))
                return &prop;
    return nullptr;
}

const TDefinedProp* TClassInfo::FindDefined(const std::string& name) const {
    for (const TClassInfo* info = this; info; info = info->Parent)
        for (const TDefinedProp& prop : info->Defined)
            if (platform::SameTextAscii(prop.Name, name))
                return &prop;
    return nullptr;
}

const TClassInfo* ClassInfoOf(const platform::TPersistent& object) {
    // Only the exact dynamic type is looked up, so an undescribed class derived from some
    // described class other than TComponent gets nullptr.
    if (const TClassInfo* info = Registry().Find(typeid(object)))
        return info;
    // An undescribed component still has the component's own properties.
    if (dynamic_cast<const platform::TComponent*>(&object))
        return Registry().Find(typeid(platform::TComponent));
    return nullptr;
}

void InvalidPropertyValue() { throw platform::Exception("Invalid property value"); }

namespace detail {

// An empty entry is made when none exists, so Inherits can point at a base that is described only
// later.
TClassInfo& ClassInfoFor(std::type_index type) { return Registry().Entry(type); }

TClassInfo& StartDescription(std::type_index type) {
    TClassInfo& info = Registry().Entry(type);
    // Parent is cleared as well; Describe sets it again for components, and Inherits sets it for
    // other bases.
    info.Parent = nullptr;
    info.Properties.clear();
    info.Defined.clear();
    return info;
}

}  // namespace detail
}  // namespace shared
