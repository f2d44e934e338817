import { BrowserRouter } from 'react-router-dom';
import { MainLayout } from './MainLayout';
import { disableContextMenu } from './contextMenu';
import { StorageProvider } from '../storage/StorageProvider';
import { AuthProvider } from '../account/AuthProvider';

// For the life of the page: no view offers a context menu of the web view.
disableContextMenu();

export default function App() {
  return (
    <AuthProvider>
      <StorageProvider>
        <BrowserRouter>
          <MainLayout />
        </BrowserRouter>
      </StorageProvider>
    </AuthProvider>
  );
}
