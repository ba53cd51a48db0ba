/*
 * Runs compression in parallel while keeping the order of the pieces. Each worker claims the next
 * index under m_mutex, compresses without the lock and stores the outcome in that index's slot;
 * next() waits for the slot it is due and then makes room for more work. Call next() at most once
 * per piece.
 */
#include "core/files/piece-pipeline.h"

#include "core/threads/signal-stack.h"

PiecePipeline::PiecePipeline(std::vector<ZipDeflate::Piece> pieces, int threads, qint64 budget)
    : m_pieces(std::move(pieces))
    , m_budget(budget)
    , m_outcomes(m_pieces.size())
    , m_done(m_pieces.size(), false)
{
    // At least one worker, or next() would wait forever.
    for (int i = 0; i < std::max(1, threads); ++i)
        m_workers.emplace_back([this] {
            SignalStack::protectCurrentThread();
            work();
        });
}

PiecePipeline::~PiecePipeline()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_roomForWork.notify_all();
    m_workers.clear(); // joins
}

void PiecePipeline::work()
{
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock lock(m_mutex);
            // Nothing in flight always leaves room, so a piece larger than the budget still goes.
            m_roomForWork.wait(lock, [this] {
                // With a budget of 100 and 80 in flight, a piece of 30 waits. The end is tested
                // before m_pieces is indexed.
                return m_stopping || m_claimed == m_pieces.size() || m_inFlight == 0
                    || m_inFlight + m_pieces[m_claimed].length <= m_budget;
            });
            if (m_stopping || m_claimed == m_pieces.size())
                return;
            index = m_claimed++;
            m_inFlight += m_pieces[index].length;
        }
        Outcome outcome;
        try {
            outcome.value = ZipDeflate::compress(m_pieces[index]);
        } catch (...) {
            // An exception leaving the thread would end the program, so next() rethrows it
            // instead.
            outcome.failure = std::current_exception();
        }
        {
            const std::lock_guard lock(m_mutex);
            m_outcomes[index] = std::move(outcome);
            m_done[index] = true;
        }
        m_pieceDone.notify_all();
    }
}

ZipDeflate::Compressed PiecePipeline::next()
{
    Outcome outcome;
    {
        std::unique_lock lock(m_mutex);
        const size_t index = m_handedOver;
        m_pieceDone.wait(lock, [this, index] { return bool(m_done[index]); });
        outcome = std::move(m_outcomes[index]);
        m_outcomes[index] = {};
        // Input counts as in flight until handed over, not merely until compressed.
        m_inFlight -= m_pieces[index].length;
        ++m_handedOver;
    }
    m_roomForWork.notify_all();
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    return std::move(*outcome.value);
}
