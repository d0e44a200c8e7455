/*
 * Keeps m_current, the clips as they are now, between two stacks: record pushes it onto undo, and
 * undo and redo each swap it with the top of the other stack.
 */
#include "ui/timeline/ClipHistory.h"

bool ClipState::same_content(const ClipState& other) const
{
    return segments == other.segments && start == other.start && end == other.end && draft_start == other.draft_start
        && draft_end == other.draft_end;
}

void ClipHistory::reset(const ClipState& baseline)
{
    m_undo.clear();
    m_redo.clear();
    m_current = baseline;
}

bool ClipHistory::record(const ClipState& state)
{
    // Same content only refreshes current, keeping for example a changed active index, without
    // making a step.
    if (state.same_content(m_current)) {
        m_current = state;
        return false;
    }
    m_undo.push_back(std::move(m_current));
    // Past LIMIT the oldest step goes, so at most 200 undos remain.
    if (m_undo.size() > LIMIT)
        m_undo.erase(m_undo.begin());
    m_current = state;
    m_redo.clear();
    return true;
}

std::optional<ClipState> ClipHistory::undo()
{
    if (m_undo.empty())
        return std::nullopt;
    m_redo.push_back(std::move(m_current));
    m_current = std::move(m_undo.back());
    m_undo.pop_back();
    return m_current;
}

std::optional<ClipState> ClipHistory::redo()
{
    if (m_redo.empty())
        return std::nullopt;
    m_undo.push_back(std::move(m_current));
    m_current = std::move(m_redo.back());
    m_redo.pop_back();
    return m_current;
}
