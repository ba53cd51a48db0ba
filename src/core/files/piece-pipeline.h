#pragma once

#include "core/files/zip-deflate.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Compresses the pieces of an archive on worker threads and hands them over in their order.
// Workers take pieces in order and stay at most `budget` bytes of input ahead of the piece
// being handed over, so memory stays bounded however large the files are.
class PiecePipeline {
public:
    PiecePipeline(std::vector<ZipDeflate::Piece> pieces, int threads, qint64 budget);
    // Stops the workers once their current piece is done (after a failure, say).
    ~PiecePipeline();
    PiecePipeline(const PiecePipeline &) = delete;
    PiecePipeline &operator=(const PiecePipeline &) = delete;

    // The piece that next() hands over next.
    const ZipDeflate::Piece &upcoming() const { return m_pieces[m_handedOver]; }
    // The next piece, compressed, waiting for it if need be; throws that piece's failure.
    ZipDeflate::Compressed next();

private:
    struct Outcome {
        std::optional<ZipDeflate::Compressed> value;
        std::exception_ptr failure;
    };
    void work();

    const std::vector<ZipDeflate::Piece> m_pieces;
    const qint64 m_budget;
    std::mutex m_mutex;
    std::condition_variable m_roomForWork;
    std::condition_variable m_pieceDone;
    std::vector<Outcome> m_outcomes;
    std::vector<bool> m_done;
    size_t m_claimed = 0;
    size_t m_handedOver = 0;
    qint64 m_inFlight = 0;
    bool m_stopping = false;
    std::vector<std::jthread> m_workers; // last: they start once everything above is ready
};
