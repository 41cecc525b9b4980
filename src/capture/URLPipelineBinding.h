#pragma once

namespace quenbrook {

// Hands the local API's page route to the same pipeline the quenbrook-add scheme uses: one rate
// limiter, the same cleaners, the same submission. Called once at start-up.
void bindLocalAPIToURLCommand();

}  // namespace quenbrook
