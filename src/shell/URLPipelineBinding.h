#pragma once

namespace quenbrook {

class QBItemsManager;

// Hands the local API's page route to the same pipeline the quenbrook-add scheme uses: one rate
// limiter, the same cleaners, the same submission. Called once at start-up.
void bindLocalAPIToURLAddPipeline();

// Stores accepted web pages through the items manager (the shared one when null), keeping the rest of
// the installed add-URL environment. Called once at start-up, after the environment is installed.
void bindURLAddEnvironmentToItemsManager(QBItemsManager* manager = nullptr);

// Tells the shared browser-extension suggestions which extension sent a page, keeping the rest of the
// installed add-URL environment. Called once at start-up, after the environment is installed.
void bindURLAddEnvironmentToExtensionSuggestions();

}  // namespace quenbrook
