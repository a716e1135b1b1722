// The page's entry: starts the studio.
document.documentElement.dataset.ready = 'true';
