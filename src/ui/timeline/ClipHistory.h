#pragma once

#include <optional>
#include <vector>

#include "core/model/EditGraph.h"

// Everything the user edits on the timeline's clip track: the saved clips, which of them is
// being edited, the current selection and the stored free selection.
struct ClipState {
    std::vector<Clip> segments;
    std::optional<int> active;
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> draft_start;
    std::optional<double> draft_end;

    // The same as far as the project file goes: same clips and same selection bounds (which are
    // the bounds of the clip being edited, when there is one); the clip's index does not count.
    bool same_content(const ClipState& other) const;
    friend bool operator==(const ClipState&, const ClipState&) = default;
};

// The undo and redo stacks of the clip edits of one session. It starts from a baseline (the
// clips as loaded); every finished edit is recorded, and undo/redo walk between the recorded
// states. A state whose content equals the last recorded one is no step of its own: every step
// is a change the project file saw.
class ClipHistory {
public:
    // The oldest steps are forgotten beyond this.
    static constexpr std::size_t LIMIT = 200;

    // Forgets every step; `baseline` is where undo stops.
    void reset(const ClipState& baseline);
    // A finished edit left the clips in `state`; returns whether it made a new step.
    bool record(const ClipState& state);
    // The state before the last step (which redo brings back); absent when there is none.
    std::optional<ClipState> undo();
    std::optional<ClipState> redo();

    bool can_undo() const { return !m_undo.empty(); }
    bool can_redo() const { return !m_redo.empty(); }
    const ClipState& current() const { return m_current; }

private:
    std::vector<ClipState> m_undo;
    std::vector<ClipState> m_redo;
    ClipState m_current;
};
