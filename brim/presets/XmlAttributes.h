#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <iterator>

namespace brim::presets
{
// An element's attributes in order, each reached from the one before it.
// juce::XmlElement keeps them in a singly linked list and offers them only
// by index (getAttributeName (i), getAttributeValue (i)), each call walking
// from the first: a loop over the indices costs the square of their number,
// minutes for one element of a hundred thousand attributes. Every walk over
// an element's attributes goes through here:
//
//     for (const auto& attribute : attributesOf (element))
//         use (attribute.name, attribute.value);
class AttributesOf
{
public:
    struct Attribute
    {
        const juce::Identifier& name;
        const juce::String& value;
    };

    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Attribute;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Attribute;

        Iterator() = default;
        Attribute operator*() const noexcept;
        Iterator& operator++() noexcept;
        bool operator== (const Iterator& other) const noexcept { return node == other.node; }
        bool operator!= (const Iterator& other) const noexcept { return node != other.node; }

    private:
        friend class AttributesOf;
        explicit Iterator (const void* first) noexcept : node (first) {}
        const void* node = nullptr;
    };

    explicit AttributesOf (const juce::XmlElement& e) noexcept : element (e) {}

    Iterator begin() const noexcept;
    Iterator end() const noexcept { return {}; }

private:
    const juce::XmlElement& element;
};

inline AttributesOf attributesOf (const juce::XmlElement& element) noexcept
{
    return AttributesOf (element);
}
}
