#include "brim/presets/XmlAttributes.h"

#include <deque>
#include <vector>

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

struct ChildList
{
};
constexpr auto lent (ChildList) noexcept;
template struct Lend<ChildList, &juce::XmlElement::firstChildElement>;

struct NextSibling
{
};
constexpr auto lent (NextSibling) noexcept;
template struct Lend<NextSibling, &juce::XmlElement::nextListItem>;

using AttributeListPointer = std::remove_reference_t<decltype (std::declval<juce::XmlElement&>().*lent (AttributeList {}))>;
using ChildListPointer = std::remove_reference_t<decltype (std::declval<juce::XmlElement&>().*lent (ChildList {}))>;

using Node = std::remove_pointer_t<decltype ((std::declval<const juce::XmlElement&>().*lent (AttributeList {})).get())>;

[[maybe_unused]] const Node* nodeOf (const void* node) noexcept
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

void removeTextElements (juce::XmlElement& root)
{
    std::vector<juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        auto& element = *pending.back();
        pending.pop_back();
        for (auto* link = &(element.*lent (ChildList {})); link->get() != nullptr;)
        {
            if (link->get()->isTextElement())
            {
                delete link->removeNext();
                continue;
            }
            auto* child = link->get();
            pending.push_back (child);
            link = &(child->*lent (NextSibling {}));
        }
    }
}

//==============================================================================
// Each open element with the ends of its two lists, where the next attribute
// and the next child go.
struct XmlBuilder::Open
{
    struct Frame
    {
        explicit Frame (juce::XmlElement& e)
            : element (e),
              attributes (e.*lent (AttributeList {})),
              children (e.*lent (ChildList {}))
        {
        }

        juce::XmlElement& element;
        AttributeListPointer::Appender attributes;
        ChildListPointer::Appender children;
    };

    std::deque<Frame> frames;
};

XmlBuilder::XmlBuilder() : stack (std::make_unique<Open>()) {}
XmlBuilder::~XmlBuilder() = default;

void XmlBuilder::open (const juce::String& tag)
{
    auto element = std::make_unique<juce::XmlElement> (tag);
    auto& made = *element;
    if (stack->frames.empty())
    {
        jassert (root == nullptr);
        root = std::move (element);
    }
    else
    {
        stack->frames.back().children.append (element.release());
    }
    stack->frames.emplace_back (made);
}

void XmlBuilder::addAttribute (const juce::Identifier& name, const juce::String& value)
{
    jassert (! stack->frames.empty());
    stack->frames.back().attributes.append (new Node (name, value));
}

void XmlBuilder::addText (const juce::String& text)
{
    jassert (! stack->frames.empty());
    stack->frames.back().children.append (juce::XmlElement::createTextElement (text));
}

void XmlBuilder::close()
{
    jassert (! stack->frames.empty());
    stack->frames.pop_back();
}

std::unique_ptr<juce::XmlElement> XmlBuilder::take()
{
    stack->frames.clear();
    return std::move (root);
}
}
