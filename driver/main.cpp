#include <iostream>

// Placeholder: the driver is being built.
int main()
{
    std::cout << "quernel v0.42" << std::endl;
    return 0;
}
