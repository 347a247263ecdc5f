#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <iterator>
#include <memory>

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

// Removes every text element from the tree, in one pass over it (JUCE's
// removeChildElement walks the children from the first for each).
void removeTextElements (juce::XmlElement& root);

// Builds a tree of elements in document order, as a reader reports it.
// juce::XmlElement::setAttribute looks for the name among the attributes
// already there, and addChildElement walks to the last child, each time: an
// element of many attributes or children costs the square of their number.
// Here each is added after the last at once; the reader vouches that no
// element names an attribute twice.
class XmlBuilder
{
public:
    XmlBuilder();
    ~XmlBuilder();

    // A new element inside the one open, or the document element when none is.
    void open (const juce::String& tag);
    void addAttribute (const juce::Identifier& name, const juce::String& value);
    void addText (const juce::String& text);
    void close();

    // The document element, once one was opened; the builder is then empty.
    std::unique_ptr<juce::XmlElement> take();

private:
    struct Open;
    std::unique_ptr<juce::XmlElement> root;
    std::unique_ptr<Open> stack;   // the elements open, innermost last

    JUCE_DECLARE_NON_COPYABLE (XmlBuilder)
};
}
