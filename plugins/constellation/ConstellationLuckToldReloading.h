#pragma once

namespace daymark {

// A screen that rebuilds its fortune pages from the people the next time
// it shows. The person editor marks the first such screen of its
// navigation stack after a save or a delete.
class ConstellationLuckToldReloading {
public:
    virtual ~ConstellationLuckToldReloading() = default;
    virtual void setShouldReload(bool shouldReload) = 0;
};

}
