# Configuration, assets, capability, platform layer, executables and their tests.
