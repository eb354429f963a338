report('ready', { title: document.title });
