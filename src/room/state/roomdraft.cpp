// The open room's draft, kept in Drafts.
#include "drafts.h"
#include "roomscreenstate.h"

namespace zav {

void RoomScreenState::restoreDraft()
{
    auto draft = Drafts::instance().draft(m_slug);
    _replyTo = std::move(draft.replyTo);
    emit replyChanged();
    setInput(draft.text);
    // Connected after the restore, which has nothing new to keep.
    connect(this, &RoomScreenState::inputChanged, this, &RoomScreenState::keepDraft);
    connect(this, &RoomScreenState::replyChanged, this, &RoomScreenState::keepDraft);
}

void RoomScreenState::keepDraft()
{
    Drafts::instance().keep(m_slug, _input, _replyTo);
}

} // namespace zav
