#include "brim/presets/XmlAttributes.h"

namespace brim::presets
{
namespace
{
// The framework has the list an element keeps its attributes in, and walks
// it itself (its writer, its tree conversion), but lends it to nobody. An
// explicit instantiation may name a private member (access is not checked
// there), which hands the member's address to the function below: the one
// place that knows the framework's layout, so that a framework that keeps
// its attributes otherwise fails to build here rather than misbehaving.
template <typename Tag, auto member>
struct Lend
{
    friend constexpr auto lent (Tag) noexcept { return member; }
};

struct AttributeList
{
};
constexpr auto lent (AttributeList) noexcept;
template struct Lend<AttributeList, &juce::XmlElement::attributes>;

using Node = std::remove_pointer_t<decltype ((std::declval<const juce::XmlElement&>().*lent (AttributeList {})).get())>;

const Node* nodeOf (const void* node) noexcept
{
    return static_cast<const Node*> (node);
}
}

AttributesOf::Attribute AttributesOf::Iterator::operator*() const noexcept
{
    return { nodeOf (node)->name, nodeOf (node)->value };
}

AttributesOf::Iterator& AttributesOf::Iterator::operator++() noexcept
{
    node = nodeOf (node)->nextListItem.get();
    return *this;
}

AttributesOf::Iterator AttributesOf::begin() const noexcept
{
    return Iterator ((element.*lent (AttributeList {})).get());
}
}
