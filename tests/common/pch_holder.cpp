// Holds the precompiled GoogleTest header every test suite reuses (see velo_precompile).
