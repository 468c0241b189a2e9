#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace daymark {

using StringBuffer = std::string;
using ArrayList = std::vector<std::string>;

// A walk over a list of key texts, as the sources hand their keys to the
// sync: hasMoreElement / getNextElement, restartable with reset().
class Enumeration {
public:
    Enumeration() = default;
    explicit Enumeration(ArrayList elements)
        : m_elements(std::move(elements))
    {
    }

    bool hasMoreElement() const { return m_next < m_elements.size(); }
    // Empty once the walk is over.
    std::string getNextElement() { return hasMoreElement() ? m_elements[m_next++] : std::string(); }
    void reset() { m_next = 0; }
    // The index of the element getNextElement gives next.
    std::size_t position() const { return m_next; }
    std::size_t size() const { return m_elements.size(); }
    const ArrayList& elements() const { return m_elements; }
    void add(std::string element) { m_elements.push_back(std::move(element)); }

private:
    ArrayList m_elements;
    std::size_t m_next { 0 };
};

}
