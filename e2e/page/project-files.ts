// The page modules the project end-to-end test drives inside the running page.
export { pickAndReadFile, readPickedFile, saveProjectFile } from '../../frontend/project/host-files';
export { readProject } from '../../frontend/project/read-project';
export { writeProject } from '../../frontend/project/write-project';
export { validDocument } from '../../frontend/testing/project-test-data';
export { maxProjectFileBytes } from '../../frontend/project/project-document';
export { holdBytes } from '../../frontend/project/held-bytes';
