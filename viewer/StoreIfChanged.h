#pragma once

// Stores `value` in `field` and returns whether that changed it: the
// setters of what a frame shows ask for a new frame only then.
template <typename T>
bool StoreIfChanged(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
