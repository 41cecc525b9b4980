#pragma once

#include <functional>
#include <vector>

class QObject;

namespace quenbrook {

// What the main window loads the first time it is built or painted, read ahead in small pieces while
// the start-up waits for the store: the icon theme's index, the line edit's clear icon (the SVG icon
// engine comes with it), and the symbols of the product menu and the list rows. Each piece runs in a
// turn of its own, so none of them holds the loop for long, and the window's assembly and first paint
// find everything cached. The icons look the same whether read ahead or not.
class MainWindowWarmUp {
  public:
    using Piece = std::function<void()>;

    // The pieces in the order they run.
    static std::vector<Piece> pieces();

    // Runs `pieces` one per turn of the main loop, each queued only when the one before has run; ends
    // quietly when `context` goes. `finished` (optional) runs after the last piece.
    static void runInTurns(QObject* context, std::vector<Piece> pieces, std::function<void()> finished = {});
};

}  // namespace quenbrook
