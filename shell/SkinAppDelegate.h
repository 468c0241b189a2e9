#pragma once

namespace daymark {

// What the skins read of the application delegate: the current skin index
// (0 White, 1 Brown, 2 Pink) and the flag that asks the next base screen
// to come into view to re-apply its header. The application delegate
// implements it; the skin catalogue and the base screen find it through
// the running application.
class SkinAppDelegate {
public:
    virtual ~SkinAppDelegate() = default;

    virtual int skinIndex() const = 0;
    virtual bool shouldReloadThemeNavView() const = 0;
    virtual void setShouldReloadThemeNavView(bool reload) = 0;
};

// The running application's delegate when it is one of these, else nullptr
// (no delegate yet, or a host without skins).
SkinAppDelegate* currentSkinAppDelegate();

}
