#pragma once

// Hooks that the service registry runs for objects that implement them.
class Lifecycle {
public:
    virtual ~Lifecycle() = default;
    // Right after the object is registered (or, for a lazy entry, built).
    virtual void onInit() { }
    // Once, after the next frame has been drawn (the next event-loop turn without a window).
    virtual void onReady() { }
    // When the registry disposes the object (its view closed, or it was removed).
    virtual void onClose() { }
};
